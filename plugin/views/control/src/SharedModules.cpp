/*
 * Carries settings between UTF-8 text and the views functions, which take owned strings and answer
 * with variants. Both readers pass the fallback along as the default and convert the answer back
 * to UTF-8.
 */
#include "control/SharedModules.h"

#include <exception>

#include "logic/ReportError.h"
#include "common/Globals.h"
#include "common/RuntimeError.h"

namespace pellion {

std::string machineSetting(std::string_view section, std::string_view name, std::string_view fallback) {
    // The fallback is copied into a std::string first, because a string_view need not end in a
    // null and c_str() does.
    return platform::utf16ToUtf8(
        views::GetMachineSetting(std::string(section), std::string(name), platform::Variant(std::string(fallback).c_str()))
            .toText());
}

std::string userSetting(std::string_view section, std::string_view name, std::string_view fallback) {
    return platform::utf16ToUtf8(
        views::GetUserSetting(std::string(section), std::string(name), platform::Variant(std::string(fallback).c_str()))
            .toText());
}

void saveUserSetting(std::string_view section, std::string_view name, std::string_view value) {
    views::SaveUserSetting(std::string(section), std::string(name), std::string(value));
}

}  // namespace pellion
