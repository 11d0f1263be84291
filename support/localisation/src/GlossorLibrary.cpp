#include "GlossorLibrary.h"

#include <algorithm>
#include <type_traits>

#include "GlossorFrame.h"
#include "LanguageSettings.h"
#include "TextConversion.h"
#include "TranslationFile.h"
#include "TranslationLoader.h"

namespace glossor {

namespace {

// Most texts are ASCII: their UTF-16 form is their bytes widened, written
// straight into the caller's buffer.
bool isAscii(std::string_view text) {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// The text and its NUL, or the size it needs.
template <class Text>
std::int32_t writeWide(const Text& text, char16_t* buffer, std::int32_t& size) {
    const auto needed = static_cast<std::int32_t>(text.size() + 1);
    if (size < needed) {
        size = needed;
        throw GlossorFailure{ERROR_INSUFFICIENT_BUFFER};
    }
    std::transform(text.begin(), text.end(), buffer,
                   [](auto c) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c)); });
    buffer[text.size()] = u'\0';
    size = needed;
    return 0;
}

}  // namespace

GlossorLibrary& GlossorLibrary::instance() {
    static GlossorLibrary library;
    return library;
}

GlossorLibrary::GlossorLibrary() : traceComponent_(QuorrelRegister("Glossor")) {}

std::int32_t GlossorLibrary::init(const char16_t* directory, const char* fileName) {
    std::lock_guard lock(mutex_);
    std::unique_ptr<const TranslationIndex> table;
    const std::int32_t result = initialize(directory, fileName, table);
    if (result == 0) {
        table_.store(tables_.emplace_back(std::move(table)).get(), std::memory_order_release);
        QuorrelInfo(traceComponent_, 1, "Init, Successfull initialization.");
    } else if (result == ERROR_INIT_ALREADY_LOADED || result == ERROR_INIT_OTHER_LOADED) {
        QuorrelInfo(traceComponent_, 1, "Init, ERROR_INIT_ALREADY_LOADED, ERROR_INIT_OTHER_LOADED");
    } else {
        QuorrelInfo(traceComponent_, 1, "Init, %X", static_cast<unsigned>(result));
        table_.store(nullptr, std::memory_order_release);
    }
    return result;
}

std::int32_t GlossorLibrary::initialize(const char16_t* directory, const char* fileName,
                                       std::unique_ptr<const TranslationIndex>& table) {
    return runTraced(traceComponent_, "Initialize", [&] {
        const std::string language = readLanguageCode(traceComponent_);
        TranslationFile file(openFile(toCodePage(directory, CP_ACP).value_or(""), fileName), traceComponent_);
        // A file that fails half-way leaves nothing behind.
        table = std::make_unique<const TranslationIndex>(loadTranslations(file.lines(), language, traceComponent_));
        return 0;
    });
}

std::FILE* GlossorLibrary::openFile(const std::string& directory, const std::string& fileName) {
    CQuorrelAuto trace(traceComponent_, "GlossorIFStream");
    if (table_.load(std::memory_order_relaxed))
        throw GlossorFailure{directory == directory_ && fileName == fileName_ ? ERROR_INIT_ALREADY_LOADED
                                                                              : ERROR_INIT_OTHER_LOADED};
    std::FILE* file = openTranslationFile(directory, fileName);
    directory_ = directory;
    fileName_ = fileName;
    return file;
}

std::string_view GlossorLibrary::lookup(std::string_view key) const {
    const TranslationIndex* table = table_.load(std::memory_order_acquire);
    if (!table) throw GlossorFailure{ERROR_NOT_INITIALIZED};
    const std::optional<std::string_view> text = table->find(key);
    if (!text) throw GlossorFailure{ERROR_KEY_NOT_FOUND};
    return *text;
}

std::int32_t GlossorLibrary::translateWide(const char* key, char16_t* buffer, std::int32_t& size) {
    return runTraced(traceComponent_, "TransIntW", [&] {
        const std::string_view text = lookup(key);
        if (text.empty()) throw GlossorFailure{ERROR_UNKNOWN};
        if (isAscii(text)) return writeWide(text, buffer, size);
        return writeWide(utf8ToUtf16(text), buffer, size);
    });
}

std::int32_t GlossorLibrary::translateNarrow(const char* key, char* buffer, std::int32_t& size) {
    return runTraced(traceComponent_, "TransIntMB", [&] {
        const std::string_view text = lookup(key);
        const auto needed = static_cast<std::int32_t>(text.size() + 1);
        if (size < needed) {
            size = needed;
            throw GlossorFailure{ERROR_INSUFFICIENT_BUFFER};
        }
        // The size stays as the caller gave it.
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = '\0';
        return 0;
    });
}

}  // namespace glossor
