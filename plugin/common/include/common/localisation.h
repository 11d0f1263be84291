// The plug-in's self-initialising translator, for code that has no
// localisation provider at hand: it reads the translation directory and
// file from the machine key that its caller names, initialises the
// translation library once, and answers "?" followed by the key whenever
// there is no translation.
#pragma once

#include <string>

#include "common/GlossorClient.h"

namespace views {

class Localisation {
public:
    explicit Localisation(std::string libraryName = "libglossor.so") : client_(std::move(libraryName)) {}

    // gsLocalisationRegKey: every caller sets it before it translates.
    std::string gsLocalisationRegKey;

    // True when the library is initialised; a failure is recorded once.
    bool InitialiseLocalisation();
    // Throws error 9000 when there is no translation.
    std::u16string CallTransW(const std::string& key);
    // Never throws.
    std::u16string Translate(const std::string& key);

private:
    GlossorClient client_;
    bool tried_ = false;
    bool ready_ = false;
};

// The plug-in's one translator.
Localisation& localisation();

}  // namespace views
