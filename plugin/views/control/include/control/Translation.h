// Translation of single keys for code that has no localisation provider at
// hand (the help menu, the upload check), through the plug-in's
// self-initialising translator: "?" and the key when there is none.
#pragma once

#include <string_view>

#include <QString>

namespace pellion {

// The machine key that holds the translation settings.
inline constexpr const char* BorealisKey = "SOFTWARE\\Norvane\\borealis";

// Sets the translator's key to the Borealis key, then translates.
QString translate(std::string_view key);

}  // namespace pellion
