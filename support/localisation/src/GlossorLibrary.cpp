/*
 * Loads one translation table at a time and answers lookups from it. Loading runs under a mutex:
 * the language is read, the file opened and parsed, and the finished index stored in an atomic
 * pointer. Lookups take no lock; they load that pointer, find the text and copy it with a NUL into
 * the caller's buffer. Failures are thrown as GlossorFailure and become result codes in runTraced,
 * and a buffer that is too small gets the size it needs written back first.
 */
#include "GlossorLibrary.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "GlossorFrame.h"
#include "LanguageSettings.h"
#include "TextConversion.h"
#include "TranslationFile.h"
#include "TranslationLoader.h"

namespace glossor {

namespace {

// Copied with memcpy because the position may have any alignment.
std::uint64_t wordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Most texts are ASCII: their UTF-16 form is their bytes widened, written
// straight into the caller's buffer. Texts are a few blocks of sixteen bytes
// long: the vector unit tests and widens a block at a time, the last block
// ending with the text (it may overlap the one before), where a character at
// a time takes a few instructions each.
#if defined(__SSE2__)
__m128i blockAt(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Interleaving with zero bytes turns each byte into one little-endian UTF-16 unit, 0x41 into
// 0x0041; the low eight bytes go to the first store, the high eight to the second.
void widenBlock(const char* from, char16_t* to) {
    const __m128i bytes = blockAt(from);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
}
#endif

bool isAscii(std::string_view text) {
    const char* const at = text.data();
    const std::size_t size = text.size();
#if defined(__SSE2__)
    if (size >= 16) {
        __m128i any = blockAt(at + size - 16);
        // The strict bound leaves the last block to the read above: 20 bytes are read as 0 to 15
        // here and 4 to 19 there, 32 bytes as two blocks without overlap.
        for (std::size_t i = 0; i + 16 < size; i += 16) any = _mm_or_si128(any, blockAt(at + i));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::uint64_t any = 0;
    if (size < 8) {
        // Short texts gather in the lowest byte alone, which the mask below tests as well.
        for (const char c : text) any |= static_cast<unsigned char>(c);
    } else {
        for (std::size_t i = 0; i + 8 < size; i += 8) any |= wordAt(at + i);
        any |= wordAt(at + size - 8);
    }
    return (any & kHighBits) == 0;
}

void widenAscii(std::string_view text, char16_t* to) {
#if defined(__SSE2__)
    const std::size_t size = text.size();
    if (size >= 16) {
        for (std::size_t i = 0; i + 16 < size; i += 16) widenBlock(text.data() + i, to + i);
        // Rewrites up to 15 units with the values they already hold and never goes past the text's
        // last unit, so the buffer needs no spare room.
        widenBlock(text.data() + size - 16, to + size - 16);
        return;
    }
#endif
    std::transform(text.begin(), text.end(), to, [](char c) { return static_cast<unsigned char>(c); });
}

// The text and its NUL, or the size it needs.
std::int32_t writeWide(std::size_t length, char16_t* buffer, std::int32_t& size, auto&& write) {
    // Counted in UTF-16 units with the NUL: "Hallo" needs 6, so a size of 5 comes back as 6 and
    // nothing is written to the buffer.
    const auto needed = static_cast<std::int32_t>(length + 1);
    if (size < needed) {
        size = needed;
        throw GlossorFailure{ERROR_INSUFFICIENT_BUFFER};
    }
    write(buffer);
    buffer[length] = u'\0';
    size = needed;
    return 0;
}

}  // namespace

GlossorLibrary::GlossorLibrary() : traceComponent_(QuorrelRegister("Glossor")) {}

std::int32_t GlossorLibrary::init(const char16_t* directory, const char* fileName) {
    // Held for the whole load, so that two callers cannot both find no table and load one each.
    std::lock_guard lock(mutex_);
    std::unique_ptr<const TranslationIndex> table;
    const std::int32_t result = initialize(directory, fileName, table);
    if (result == 0) {
        // The vector takes ownership before the pointer is published. The release store pairs with
        // the acquire in lookup, so a reader that sees the pointer also sees the finished index.
        table_.store(tables_.emplace_back(std::move(table)).get(), std::memory_order_release);
        QuorrelInfo(traceComponent_, 1, "Init, Successfull initialization.");
    } else if (result == ERROR_INIT_ALREADY_LOADED || result == ERROR_INIT_OTHER_LOADED) {
        QuorrelInfo(traceComponent_, 1, "Init, ERROR_INIT_ALREADY_LOADED, ERROR_INIT_OTHER_LOADED");
    } else {
        QuorrelInfo(traceComponent_, 1, "Init, %X", static_cast<unsigned>(result));
        // Lookups answer ERROR_NOT_INITIALIZED from here until a load succeeds. The two "already
        // loaded" results above leave the published table in use.
        table_.store(nullptr, std::memory_order_release);
    }
    return result;
}

std::int32_t GlossorLibrary::initialize(const char16_t* directory, const char* fileName,
                                       std::unique_ptr<const TranslationIndex>& table) {
    return runTraced(traceComponent_, "Initialize", [&] {
        const std::string language = readLanguageCode(traceComponent_);
        // The directory becomes narrow text before openFile compares it with the one remembered,
        // so both sides of that comparison have the same form.
        TranslationFile file(openFile(toCodePage(directory, CP_ACP).value_or(""), fileName), traceComponent_);
        // A file that fails half-way leaves nothing behind.
        table = std::make_unique<const TranslationIndex>(loadTranslations(file.lines(), language, traceComponent_));
        return 0;
    });
}

std::FILE* GlossorLibrary::openFile(const std::string& directory, const std::string& fileName) {
    CQuorrelAuto trace(traceComponent_, "GlossorIFStream");
    // Relaxed is enough here: table_ is only stored to under the lock that init holds during this
    // call.
    if (table_.load(std::memory_order_relaxed))
        throw GlossorFailure{directory == directory_ && fileName == fileName_ ? ERROR_INIT_ALREADY_LOADED
                                                                              : ERROR_INIT_OTHER_LOADED};
    std::FILE* file = openTranslationFile(directory, fileName);
    // Remembered once the file is open, even if parsing then fails; the names are compared only
    // while a table is published.
    directory_ = directory;
    fileName_ = fileName;
    return file;
}

std::string_view GlossorLibrary::lookup(std::string_view key) const {
    const TranslationIndex* table = table_.load(std::memory_order_acquire);
    if (!table) throw GlossorFailure{ERROR_NOT_INITIALIZED};
    const std::optional<std::string_view> text = table->find(key);
    if (!text) throw GlossorFailure{ERROR_KEY_NOT_FOUND};
    // The view points into the index's own characters and stays valid after the call because
    // loaded tables are kept.
    return *text;
}

std::int32_t GlossorLibrary::translateWide(const char* key, char16_t* buffer, std::int32_t& size) {
    return runTraced(traceComponent_, "TransIntW", [&] {
        const std::string_view text = lookup(key);
        // readRow drops rows whose text is empty, so this is a guard and not the answer for an
        // untranslated key.
        if (text.empty()) throw GlossorFailure{ERROR_UNKNOWN};
        if (isAscii(text)) return writeWide(text.size(), buffer, size, [&](char16_t* to) { widenAscii(text, to); });
        const std::u16string wide = utf8ToUtf16(text);
        // The length is that of the converted text, not of its bytes: a two-byte "é" is one unit
        // and needs a size of 2.
        return writeWide(wide.size(), buffer, size, [&](char16_t* to) { std::copy(wide.begin(), wide.end(), to); });
    });
}

// Hands out the stored UTF-8 bytes unconverted; sizes here are bytes including the NUL.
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
