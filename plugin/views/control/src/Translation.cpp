#include "Translation.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "views/GlossorClient.h"
#include "views/VBGoodies.h"
#include "views/errlib.h"

namespace pellion::localisation {
namespace {

struct State {
    bool tried = false;
    bool ready = false;
};

State& state() {
    static State current;
    return current;
}

const views::GlossorClient& client() {
    static const views::GlossorClient glossor;
    return glossor;
}

}  // namespace

std::string& gsLocalisationRegKey() {
    static std::string key;
    return key;
}

bool InitialiseLocalisation() {
    State& s = state();
    s.tried = false;
    if (gsLocalisationRegKey().empty()) return false;
    s.tried = true;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, gsLocalisationRegKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::string path;
    std::string file;
    if (!views::RegQueryString(key, "TranslationFilesPath", 260, path)) path.clear();
    if (!views::RegQueryString(key, "kalmora.utx", 260, file)) file.clear();
    RegCloseKey(key);
    if (path.empty() || file.empty()) return false;
    const std::int32_t result = client().Initialize(platform::utf8ToUtf16(path), file);
    if (result == 0 || result == views::kGlossorAlreadyLoaded) return true;
    // Recorded once in the debug output; from now on every key reads "?" + key.
    const views::RuntimeError error(views::kErrStored,
                                    "result:" + std::to_string(result) + " regkey'" + gsLocalisationRegKey() + "'" +
                                        " Path:" + path + " File:" + file,
                                    "Localisation");
    views::StoreError(error, "InitialiseLocalisation", "Localisation", views::KeepError::Drop);
    return false;
}

std::u16string Translate(const std::string& key) {
    try {
        State& s = state();
        if (!s.tried) s.ready = InitialiseLocalisation();
        if (!s.ready) return views::untranslated(key);
        try {
            return client().Translate(key);
        } catch (...) {
            views::StoreError(views::currentError(), "CallTransW('" + key + "')", "Localisation",
                              views::KeepError::Drop);
            throw;
        }
    } catch (...) {
        return views::untranslated(key);
    }
}

void reset() { state() = {}; }

}  // namespace pellion::localisation

namespace pellion {

QString translate(std::string_view key) {
    localisation::gsLocalisationRegKey() = localisation::BorealisKey;
    return QString::fromStdU16String(localisation::Translate(std::string(key)));
}

}  // namespace pellion
