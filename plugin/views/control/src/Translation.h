// Translation of single keys for code that has no localisation provider at
// hand (the help menu, the upload check): "?" and the key when the key or
// the translation library is missing.
#pragma once

#include <string_view>

#include <QString>

namespace pellion {

QString translate(std::string_view key);

}  // namespace pellion
