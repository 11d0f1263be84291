// The translation client of both user-interface deliverables: binds the
// translation library's Init and TransW by name (the library is loaded at
// the first call and stays loaded) and answers Glossor's result codes as
// signed 16-bit numbers: 0xF004 is -4092, 0xF020 -4064, 0xF021 -4063.
#pragma once

#include <cstdint>
#include <string>

#include "common/RuntimeError.h"

namespace views {

inline constexpr std::int32_t kGlossorAlreadyLoaded = -4092;
inline constexpr std::int32_t kGlossorKeyNotFound = -4064;
inline constexpr std::int32_t kGlossorNotInitialized = -4063;
inline constexpr std::int32_t kGlossorCallFailed = -4048;

class GlossorClient {
public:
    // The library is looked up by this name (tests name one that is missing).
    explicit GlossorClient(std::string libraryName = "libglossor.so");

    // Init's result (0 and -4092 mean loaded); -4048 when the call fails.
    std::int32_t Initialize(const std::u16string& path, const std::string& fileName) const;
    // 0 and key replaced by its translation, or the error number and key
    // unchanged.
    std::int32_t TranslateEx(std::u16string& key) const;
    // Throws RuntimeError (source "Translation module") when there is none.
    std::u16string Translate(const std::string& key) const;
    // The lookup alone: the error it throws has the result as its number and
    // the reason as its description; a missing library the runtime's error.
    std::u16string Lookup(const std::string& key) const;

private:
    std::string libraryName_;
};

// "?" followed by the key: how a missing translation is shown.
std::u16string untranslated(const std::string& key);

}  // namespace views
