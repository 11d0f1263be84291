/*
 * Points the shared translator at the Borealis key before every lookup, so callers need no setup
 * of their own.
 */
#include "control/Translation.h"

#include "common/localisation.h"

namespace pellion {

QString translate(std::string_view key) {
    views::Localisation& translator = views::localisation();
    translator.gsLocalisationRegKey = BorealisKey;
    return QString::fromStdU16String(translator.Translate(std::string(key)));
}

}  // namespace pellion
