#include "GlossorLibrary.h"

#include <algorithm>

#include "GlossorFrame.h"
#include "LanguageSettings.h"
#include "TextConversion.h"
#include "TranslationFile.h"
#include "TranslationLoader.h"

namespace glossor {

GlossorLibrary& GlossorLibrary::instance() {
    static GlossorLibrary library;
    return library;
}

GlossorLibrary::GlossorLibrary() : traceComponent_(QuorrelRegister("Glossor")) {}

std::int32_t GlossorLibrary::init(const char16_t* directory, const char* fileName) {
    std::lock_guard lock(mutex_);
    const std::int32_t result = initialize(directory, fileName);
    if (result == 0) {
        loaded_ = true;
        QuorrelInfo(traceComponent_, 1, "Init, Successfull initialization.");
    } else if (result == ERROR_INIT_ALREADY_LOADED || result == ERROR_INIT_OTHER_LOADED) {
        QuorrelInfo(traceComponent_, 1, "Init, ERROR_INIT_ALREADY_LOADED, ERROR_INIT_OTHER_LOADED");
    } else {
        QuorrelInfo(traceComponent_, 1, "Init, %X", static_cast<unsigned>(result));
        loaded_ = false;
    }
    return result;
}

std::int32_t GlossorLibrary::initialize(const char16_t* directory, const char* fileName) {
    return runTraced(traceComponent_, "Initialize", [&] {
        const std::string language = readLanguageCode(traceComponent_);
        TranslationFile file(openFile(toCodePage(directory, CP_ACP).value_or(""), fileName), traceComponent_);
        // A file that fails half-way leaves nothing behind.
        table_ = loadTranslations(file.lines(), language, traceComponent_);
        return 0;
    });
}

std::FILE* GlossorLibrary::openFile(const std::string& directory, const std::string& fileName) {
    CQuorrelAuto trace(traceComponent_, "GlossorIFStream");
    if (loaded_)
        throw GlossorFailure{directory == directory_ && fileName == fileName_ ? ERROR_INIT_ALREADY_LOADED
                                                                              : ERROR_INIT_OTHER_LOADED};
    std::FILE* file = openTranslationFile(directory, fileName);
    directory_ = directory;
    fileName_ = fileName;
    return file;
}

const std::string& GlossorLibrary::lookup(const char* key) const {
    if (!loaded_) throw GlossorFailure{ERROR_NOT_INITIALIZED};
    const auto entry = table_.find(key);
    if (entry == table_.end()) throw GlossorFailure{ERROR_KEY_NOT_FOUND};
    return entry->second;
}

std::int32_t GlossorLibrary::translateWide(const char* key, char16_t* buffer, std::int32_t& size) {
    std::lock_guard lock(mutex_);
    return runTraced(traceComponent_, "TransIntW", [&] {
        const std::u16string text = utf8ToUtf16(lookup(key));
        if (text.empty()) throw GlossorFailure{ERROR_UNKNOWN};
        const auto needed = static_cast<std::int32_t>(text.size() + 1);
        if (size < needed) {
            size = needed;
            throw GlossorFailure{ERROR_INSUFFICIENT_BUFFER};
        }
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = u'\0';
        size = needed;
        return 0;
    });
}

std::int32_t GlossorLibrary::translateNarrow(const char* key, char* buffer, std::int32_t& size) {
    std::lock_guard lock(mutex_);
    return runTraced(traceComponent_, "TransIntMB", [&] {
        const std::string& text = lookup(key);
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
