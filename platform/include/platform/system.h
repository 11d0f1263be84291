// Small system services: local memory, system message texts and the
// user's folders.
#pragma once

#include <string>

#include "platform/types.h"

using HLOCAL = void*;
inline constexpr UINT LMEM_FIXED = 0;
inline constexpr UINT LMEM_ZEROINIT = 0x40;
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL memory);

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x0400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x0800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x00FF;
inline constexpr DWORD LANG_NEUTRAL = 0;
inline constexpr DWORD SUBLANG_DEFAULT = 1;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// The system's message text for an error code or result code (with its
// line end, as the system gives it). Only FORMAT_MESSAGE_FROM_SYSTEM is
// served; with FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is a char** that gets
// memory to free with LocalFree. Answers the length, or 0 when the system
// has no text for the code (GetLastError: ERROR_MR_MID_NOT_FOUND).
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);

inline constexpr int MAX_PATH = 260;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// CSIDL_APPDATA and CSIDL_LOCAL_APPDATA are $XDG_DATA_HOME (default
// ~/.local/share), CSIDL_PERSONAL is the home folder. path takes MAX_PATH
// characters. S_OK, or E_INVALIDARG for another folder.
std::int32_t SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);

namespace platform {
// The message text of a code, empty when there is none.
std::string systemMessage(DWORD code);
}  // namespace platform
