// Texts: wide texts are UTF-16 (char16_t); narrow "ANSI" texts use the
// code page of the system locale, which is UTF-8 (65001) here. Numbered
// code pages go through iconv, but for Windows-1252, whose five undefined
// bytes are the control characters of their number (every byte reads and
// writes back unchanged); a character a code page cannot hold becomes "?".
// Every conversion of the layer lives here.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/types.h"

using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBOOL = BOOL*;

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

UINT GetACP();
UINT GetOEMCP();

// Lengths of -1 take the source up to and with its NUL. A target size of 0
// asks for the size needed; a target that is too small gives 0 and
// ERROR_INSUFFICIENT_BUFFER. Invalid input is replaced (U+FFFD, or "?" in a
// numbered code page) unless the ERR_INVALID_CHARS flag asks for failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target, int targetSize,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

namespace platform {

std::u16string utf8ToUtf16(std::string_view text);
// The same conversion, appended to what out holds.
void appendUtf8AsUtf16(std::u16string& out, std::string_view text);
// The same conversion into target, which must have room for text.size()
// units (std::length_error otherwise): for a reader that puts many short
// texts into one buffer of its own. Answers how many units it wrote.
std::size_t utf8ToUtf16(std::string_view text, std::span<char16_t> target);
std::string utf16ToUtf8(std::u16string_view text);
// The same conversion into target, which must have room for three bytes a
// unit (std::length_error otherwise): for a reader that wants the bytes in
// a buffer of its own without having it cleared first. Answers how many
// bytes it wrote.
std::size_t utf16ToUtf8(std::u16string_view text, std::span<char> target);
// Conversions through any code page (CP_ACP is UTF-8).
std::u16string toUtf16(std::string_view text, UINT codePage = CP_ACP);
std::string fromUtf16(std::u16string_view text, UINT codePage = CP_ACP);
// The length of a NUL-terminated wide text.
std::size_t wideLength(const WCHAR* text);

}  // namespace platform
