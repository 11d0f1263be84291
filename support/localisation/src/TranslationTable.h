// Translation key to the UTF-8 text of the chosen language.
#pragma once

#include <string>
#include <unordered_map>

namespace glossor {

using TranslationTable = std::unordered_map<std::string, std::string>;

}  // namespace glossor
