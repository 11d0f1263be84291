#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isAnsi(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// The iconv name of a numbered code page; empty when there is none.
std::string iconvName(UINT codePage) {
    if (codePage == 20127) return "ASCII";
    if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
    if (codePage == 20866) return "KOI8-R";
    if (codePage == 21866) return "KOI8-U";
    if (codePage == CP_UTF7) return "UTF-7";
    if (codePage == 936) return "GBK";
    if (codePage == 950) return "BIG5";
    if (codePage == 1200) return "UTF-16LE";
    if (codePage < 100 || codePage > 65535) return "";
    return "CP" + std::to_string(codePage);
}

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok()) ::iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; an input sequence that cannot be converted is
    // skipped by skip(bytes at that place) bytes and replaced by
    // replacement. Answers false when bad input was met.
    template <class Skip>
    bool convert(std::string_view in, std::string& out, std::string_view replacement, Skip skip) {
        bool clean = true;
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buffer[1024];
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            std::size_t r = ::iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            clean = false;
            out.append(replacement);
            std::size_t n = std::min(left, skip(src, left));
            src += n;
            left -= n;
            ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return clean;
    }

private:
    iconv_t cd_;
};

// Writes one or two units at target; answers the place after them.
char16_t* putUtf16(char16_t* target, char32_t cp) {
    if (cp < 0x10000) {
        *target++ = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        *target++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *target++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return target;
}

// Decodes one UTF-8 sequence at text[i]; nullopt for an invalid one (of
// which one byte is consumed).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = lead >= 0xF5 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return std::nullopt;
    }
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Writes one to four bytes at target; answers the place after them.
char* putUtf8(char* target, char32_t cp) {
    if (cp < 0x80) {
        *target++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *target++ = static_cast<char>(0xC0 | (cp >> 6));
        *target++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *target++ = static_cast<char>(0xE0 | (cp >> 12));
        *target++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *target++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *target++ = static_cast<char>(0xF0 | (cp >> 18));
        *target++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *target++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *target++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return target;
}

// When the sixteen units at source are all ASCII, writes them as bytes at
// target and answers true; else writes nothing.
bool sixteenAsciiUnits(const char16_t* source, char* target) {
#ifdef __SSE2__
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
    const __m128i above = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(low, high));
    return true;
#else
    std::uint64_t quarter[4];
    std::memcpy(quarter, source, sizeof quarter);
    if (((quarter[0] | quarter[1] | quarter[2] | quarter[3]) & 0xFF80FF80FF80FF80u) != 0) return false;
    for (std::size_t k = 0; k < 16; ++k) target[k] = static_cast<char>(source[k]);
    return true;
#endif
}

// When the eight units at source are all ASCII, writes them as bytes at
// target and answers true; else writes nothing.
bool eightAsciiUnits(const char16_t* source, char* target) {
#ifdef __SSE2__
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(units, units));
    return true;
#else
    std::uint64_t half[2];
    std::memcpy(half, source, sizeof half);
    if (((half[0] | half[1]) & 0xFF80FF80FF80FF80u) != 0) return false;
    for (std::size_t k = 0; k < 8; ++k) target[k] = static_cast<char>(source[k]);
    return true;
#endif
}

// When the sixteen bytes at source are all ASCII, writes them as units at
// target and answers true; else writes nothing.
bool sixteenAsciiBytes(const char* source, char16_t* target) {
#ifdef __SSE2__
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    if (_mm_movemask_epi8(bytes) != 0) return false;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
#else
    std::uint64_t half[2];
    std::memcpy(half, source, sizeof half);
    if (((half[0] | half[1]) & 0x8080808080808080u) != 0) return false;
    for (std::size_t k = 0; k < 16; ++k) target[k] = static_cast<unsigned char>(source[k]);
    return true;
#endif
}

bool eightAscii(std::string_view text, std::size_t i) {
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + i, sizeof eight);
    return (eight & 0x8080808080808080u) == 0;
}

// Writes the units of text from target on; answers how many, and in clean
// whether every byte was valid UTF-8. No byte gives more than one unit (a
// sequence of four bytes gives two, an invalid byte one replacement), so
// text.size() units are room enough.
std::size_t decodeUtf8Into(std::string_view text, char16_t* const begin, bool& clean) {
    char16_t* target = begin;
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, the most of most texts, go sixteen bytes at a time,
        // then eight.
        while (i + 16 <= text.size() && sixteenAsciiBytes(text.data() + i, target)) {
            target += 16;
            i += 16;
        }
        while (i + 8 <= text.size() && eightAscii(text, i)) {
            for (std::size_t k = 0; k < 8; ++k) target[k] = static_cast<unsigned char>(text[i + k]);
            target += 8;
            i += 8;
        }
        // The rest of the run: fewer than eight bytes, or up to the next
        // one that is not ASCII.
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
            *target++ = static_cast<unsigned char>(text[i++]);
        if (i == text.size()) break;
        auto cp = decodeUtf8(text, i);
        if (!cp) clean = false;
        target = putUtf16(target, cp.value_or(kReplacement));
    }
    return static_cast<std::size_t>(target - begin);
}

// The result is sized once, by the most the text can give.
bool utf8ToUtf16Checked(std::string_view text, std::u16string& out) {
    bool clean = true;
    const std::size_t start = out.size();
    out.resize(start + text.size());
    out.resize(start + decodeUtf8Into(text, out.data() + start, clean));
    return clean;
}

// Writes the bytes of text from target on; answers how many, and in clean
// whether every unit was valid UTF-16. No unit gives more than three bytes
// (a surrogate pair gives four for its two units, a lone one the three of
// a replacement).
std::size_t encodeUtf8Into(std::u16string_view text, char* const begin, bool& clean) {
    char* target = begin;
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, the most of most texts, go sixteen units at a time,
        // then eight.
        while (i + 16 <= text.size() && sixteenAsciiUnits(text.data() + i, target)) {
            target += 16;
            i += 16;
        }
        while (i + 8 <= text.size() && eightAsciiUnits(text.data() + i, target)) {
            target += 8;
            i += 8;
        }
        while (i < text.size() && text[i] < 0x80) *target++ = static_cast<char>(text[i++]);
        if (i == text.size()) break;
        char32_t c = text[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
            clean = false;
        }
        target = putUtf8(target, c);
    }
    return static_cast<std::size_t>(target - begin);
}

// The result grows a block at a time, by the most a block's units can give,
// so that a text that is mostly ASCII is neither copied while it grows nor
// sized three times over.
bool utf16ToUtf8Checked(std::u16string_view text, std::string& out) {
    constexpr std::size_t kBlock = 4096;
    bool clean = true;
    out.reserve(out.size() + text.size() + 3 * std::min(text.size(), kBlock) + 1);
    for (std::size_t i = 0; i < text.size();) {
        // A block does not end between the two units of a pair.
        std::size_t end = std::min(text.size(), i + kBlock);
        if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) ++end;
        const std::size_t start = out.size();
        out.resize(start + (end - i) * 3);
        out.resize(start + encodeUtf8Into(text.substr(i, end - i), out.data() + start, clean));
        i = end;
    }
    return clean;
}

std::size_t utf16UnitBytes(const char* at, std::size_t left) {
    if (left >= 4) {
        char16_t first;
        std::memcpy(&first, at, 2);
        char16_t second;
        std::memcpy(&second, at + 2, 2);
        if (first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) return 4;
    }
    return 2;
}

// Windows-1252 is read and written by its table rather than by iconv, which
// refuses the five bytes the code page leaves undefined. They stand for the
// control characters of the same number, as in Windows' own conversion, so
// that every byte of an 8-bit text comes back as it went.
constexpr UINT kWindows1252 = 1252;
// 0x80 to 0x9F; the rest are the characters of the same number.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::u16string decodeWindows1252(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte);
    }
    return out;
}

// A character the code page cannot hold becomes the replacement (once for a
// surrogate pair); answers false when one did.
bool encodeWindows1252(std::u16string_view text, std::string& out, std::string_view replacement) {
    bool clean = true;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        const auto* found = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c);
        if (found != std::end(kWindows1252High)) {
            out += static_cast<char>(0x80 + (found - std::begin(kWindows1252High)));
            continue;
        }
        clean = false;
        out.append(replacement);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    }
    return clean;
}

// Code page to UTF-16; nullopt for an unknown code page.
std::optional<std::u16string> decode(std::string_view text, UINT codePage, bool& clean) {
    std::u16string out;
    if (isAnsi(codePage)) {
        clean = utf8ToUtf16Checked(text, out);
        return out;
    }
    if (codePage == kWindows1252) return decodeWindows1252(text);
    const std::string name = iconvName(codePage);
    if (name.empty()) return std::nullopt;
    Iconv cv("UTF-16LE", name);
    if (!cv.ok()) return std::nullopt;
    std::string bytes;
    const char16_t question = u'?';
    clean = cv.convert(text, bytes, std::string_view(reinterpret_cast<const char*>(&question), 2),
                       [](const char*, std::size_t) { return std::size_t{1}; });
    out.resize(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::optional<std::string> encode(std::u16string_view text, UINT codePage, std::string_view replacement, bool& clean) {
    std::string out;
    if (isAnsi(codePage)) {
        clean = utf16ToUtf8Checked(text, out);
        return out;
    }
    if (codePage == kWindows1252) {
        clean = encodeWindows1252(text, out, replacement);
        return out;
    }
    const std::string name = iconvName(codePage);
    if (name.empty()) return std::nullopt;
    Iconv cv(name, "UTF-16LE");
    if (!cv.ok()) return std::nullopt;
    clean = cv.convert(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2), out,
                       replacement, utf16UnitBytes);
    return out;
}

template <class Char>
std::basic_string_view<Char> sourceView(const Char* source, int length) {
    if (length < 0) {
        std::size_t n = 0;
        while (source[n]) ++n;
        return {source, n + 1};
    }
    return {source, static_cast<std::size_t>(length)};
}

template <class Char>
int deliver(const std::basic_string<Char>& result, Char* target, int targetSize) {
    const auto n = static_cast<int>(result.size());
    if (targetSize == 0) return n;
    if (n > targetSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(target, result.data(), result.size() * sizeof(Char));
    return n;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    utf8ToUtf16Checked(text, out);
    return out;
}

void appendUtf8AsUtf16(std::u16string& out, std::string_view text) { utf8ToUtf16Checked(text, out); }

std::size_t utf16ToUtf8(std::u16string_view text, std::span<char> target) {
    if (target.size() / 3 < text.size()) throw std::length_error("No room for the UTF-8 bytes of a text");
    bool clean = true;
    return encodeUtf8Into(text, target.data(), clean);
}

std::size_t utf8ToUtf16(std::string_view text, std::span<char16_t> target) {
    if (target.size() < text.size()) throw std::length_error("No room for the UTF-16 units of a text");
    bool clean = true;
    return decodeUtf8Into(text, target.data(), clean);
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    utf16ToUtf8Checked(text, out);
    return out;
}

std::u16string toUtf16(std::string_view text, UINT codePage) {
    bool clean = true;
    return decode(text, codePage, clean).value_or(std::u16string());
}

std::string fromUtf16(std::u16string_view text, UINT codePage) {
    bool clean = true;
    return encode(text, codePage, "?", clean).value_or(std::string());
}

std::size_t wideLength(const WCHAR* text) {
    std::size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

}  // namespace platform

UINT GetACP() { return CP_UTF8; }
UINT GetOEMCP() { return CP_UTF8; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetSize) {
    if (!source || sourceLength == 0 || sourceLength < -1 || targetSize < 0 || (targetSize > 0 && !target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool clean = true;
    auto result = platform::decode(platform::sourceView(source, sourceLength), codePage, clean);
    if (!result) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!clean && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return platform::deliver(*result, target, targetSize);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target, int targetSize,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (!source || sourceLength == 0 || sourceLength < -1 || targetSize < 0 || (targetSize > 0 && !target)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool utf8 = platform::isAnsi(codePage);
    if (utf8 && (defaultChar || usedDefaultChar)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool clean = true;
    auto result = platform::encode(platform::sourceView(source, sourceLength), codePage,
                                   defaultChar ? std::string_view(defaultChar, 1) : "?", clean);
    if (!result) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefaultChar) *usedDefaultChar = clean ? FALSE : TRUE;
    if (!clean && utf8 && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return platform::deliver(*result, target, targetSize);
}
