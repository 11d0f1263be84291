// Glossor: the translation library.
//
// One translation table per process, loaded once by Init from a
// tab-separated translation file; TransW and TransMB answer lookups into
// buffers the caller owns and sizes. Callers load the library by name and
// bind these exports with dlsym.
#pragma once

#include <cstdint>

#if defined(GLOSSOR_BUILDING)
#define GLOSSOR_API __attribute__((visibility("default")))
#else
#define GLOSSOR_API
#endif

extern "C" {

GLOSSOR_API std::int32_t ANSItoUTF8(const char* text, char* output, std::int32_t* size, std::uint32_t codePage);
GLOSSOR_API std::int32_t Init(const char16_t* directory, const char* fileName);
GLOSSOR_API std::int32_t TransMB(const char* key, char* buffer, std::int32_t* size);
GLOSSOR_API std::int32_t TransW(const char* key, char16_t* buffer, std::int32_t* size);
GLOSSOR_API std::int32_t UTF8toANSI(const char* text, char* output, std::int32_t* size, std::uint32_t codePage);

}  // extern "C"

namespace glossor {

// The results of the exports.
inline constexpr std::int32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::int32_t ERROR_INIT_FILE_NOT_FOUND = 0xF002;
inline constexpr std::int32_t ERROR_INIT_NO_LANGUAGE = 0xF003;
inline constexpr std::int32_t ERROR_INIT_ALREADY_LOADED = 0xF004;
inline constexpr std::int32_t ERROR_INIT_OTHER_LOADED = 0xF005;
inline constexpr std::int32_t ERROR_KEY_NOT_FOUND = 0xF020;
inline constexpr std::int32_t ERROR_NOT_INITIALIZED = 0xF021;
inline constexpr std::int32_t ERROR_UNKNOWN = 0xF030;

// Code pages for UTF8toANSI and ANSItoUTF8.
inline constexpr std::uint32_t CP_ACP = 0;
inline constexpr std::uint32_t CP_UTF8 = 65001;

}  // namespace glossor
