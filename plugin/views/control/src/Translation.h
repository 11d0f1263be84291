// The translator for code that has no localisation provider at hand (the
// help menu, the upload check): it connects itself to the translation file
// named under the machine key gsLocalisationRegKey at its first use, and
// answers "?" followed by the key when it cannot translate.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace pellion::localisation {

// The machine key that holds "TranslationFilesPath" and "kalmora.utx";
// empty until a caller sets it.
std::string& gsLocalisationRegKey();
inline constexpr const char* BorealisKey = "SOFTWARE\\Norvane\\borealis";

bool InitialiseLocalisation();
std::u16string Translate(const std::string& key);
// Forgets the outcome of the first initialisation (tests).
void reset();

}  // namespace pellion::localisation

namespace pellion {

// Sets the key to the Borealis key, then translates.
QString translate(std::string_view key);

}  // namespace pellion
