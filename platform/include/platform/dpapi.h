// Per-user data protection: what one user protects, only that user (with
// the same key file) can read back. The key is made at first use in the
// user's config folder ($XDG_CONFIG_HOME/norvane/protection.key, mode 0600);
// blobs are sealed with libsodium's secretbox, which also detects any
// change, so a blob that does not open is an error, never garbage.
#pragma once

#include <filesystem>

#include "platform/text.h"

struct DATA_BLOB {
    DWORD cbData = 0;
    BYTE* pbData = nullptr;  // an output is freed with LocalFree
};
struct CRYPTPROTECT_PROMPTSTRUCT;

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
inline constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// The description is kept in the blob; optional entropy must be given
// again to unprotect. On failure FALSE with GetLastError set
// (ERROR_INVALID_DATA for a blob that does not open).
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, void* reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* dataOut);
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, void* reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* dataOut);

namespace platform {
std::filesystem::path protectionKeyFile();
}
