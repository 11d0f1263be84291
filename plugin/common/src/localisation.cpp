/*
 * Looks up texts in a translation library whose directory and file name come from the registry.
 * The first Translate call with gsLocalisationRegKey set initialises the library and remembers the
 * outcome, so later calls neither read the registry nor try again. CallTransW passes a failure
 * through the error store as error 9000; Translate swallows it and answers the marked key instead.
 */
#include "common/localisation.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "common/VBGoodies.h"
#include "common/errlib.h"

namespace views {
namespace {

constexpr std::int32_t kPathChars = 259;  // 260 with the NUL

}  // namespace

Localisation& localisation() {
    static Localisation translator;
    return translator;
}

bool Localisation::InitialiseLocalisation() {
    // With no key name the attempt does not count, so Translate tries again once the name is set.
    // From the next assignment on, even a missing registry key counts as tried.
    tried_ = false;
    if (gsLocalisationRegKey.empty()) return false;
    tried_ = true;
    std::string path, file;
    {
        platform::UniqueKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, gsLocalisationRegKey.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
            return false;
        RegQueryString(key, "TranslationFilesPath", kPathChars, path);
        RegQueryString(key, "kalmora.utx", kPathChars, file);
    }
    if (path.empty() || file.empty()) return false;
    const std::int32_t result = client_.Initialize(platform::utf8ToUtf16(path), file);
    // A library that is already loaded can be used as it is, so that code counts as success.
    if (result == 0 || result == kGlossorAlreadyLoaded) return true;
    StoreError(RuntimeError(kErrStored,
                            "result:" + std::to_string(result) + " regkey'" + gsLocalisationRegKey + "'" +
                                " Path:" + path + " File:" + file,
                            "Localisation"),
               "InitialiseLocalisation", "Localisation", KeepError::Drop);
    return false;
}

std::u16string Localisation::CallTransW(const std::string& key) {
    std::u16string text;
    try {
        text = client_.Lookup(key);
    } catch (...) {
        StoreError(currentError(), "CallTransW('" + key + "')", "Localisation", KeepError::Keep);
    }
    // Raises what the handler above kept; after a successful lookup the slot is normally empty and
    // the text is returned.
    RaiseStoredError();
    return text;
}

std::u16string Localisation::Translate(const std::string& key) {
    try {
        if (!tried_) ready_ = InitialiseLocalisation();
        if (ready_) return CallTransW(key);
    } catch (...) {
    }
    return untranslated(key);
}

}  // namespace views
