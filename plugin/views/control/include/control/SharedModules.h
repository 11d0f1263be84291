// The plug-in's calls into the modules it shares with the shell (error
// reporting and settings), in the forms its code uses.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "logic/ReportError.h"

namespace pellion {


// Texts of the plug-in's sections: machine "Software\Norvane\Borealis\<section>",
// user the same under the current user.
std::string machineSetting(std::string_view section, std::string_view name, std::string_view fallback);
std::string userSetting(std::string_view section, std::string_view name, std::string_view fallback);
void saveUserSetting(std::string_view section, std::string_view name, std::string_view value);

}  // namespace pellion
