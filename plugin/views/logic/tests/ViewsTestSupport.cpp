/*
 * Gives the view-logic tests their surroundings: a Qt application, a pane that records late-bound
 * calls, captions derived from their keys, captured error reports and a ready-made pairing record
 * in the registry. The pane resolves a name to a dispatch id and then runs the handler registered
 * for it, which adds the name to calls. The remaining helpers are independent of each other.
 */
#include "ViewsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/dpapi.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace viewstest {

void ensureApplication() {
    // QApplication keeps references to argc and argv, so they must live as long as it does. It is
    // created on the first call and not deleted; later calls find it existing.
    static int argc = 1;
    static char name[] = "pellion_views_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

RecordingPane::RecordingPane() {
    DISPID id = 0;
    for (const char16_t* name : {u"LoadProvidersFinished", u"LoadProvidersCanceled", u"LoadABFolder"}) {
        const std::string noted = platform::utf16ToUtf8(name);
        // The name is captured by value, as the handler runs long after the loop variable is gone.
        // The ids run from 1 to 3 in list order.
        members_.add(name, ++id, [this, noted](WORD, const std::vector<VARIANT*>&, VARIANT*) {
                         calls.push_back(noted);
                         return S_OK;
                     });
    }
}

HRESULT RecordingPane::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}
HRESULT RecordingPane::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT RecordingPane::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return members_.getIDsOfNames(names, count, ids);
}
HRESULT RecordingPane::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT*) {
    return members_.invoke(member, flags, params, result);
}

std::shared_ptr<pellion::LocalisationProvider> keyCaptions() {
    auto lp = std::make_shared<pellion::LocalisationProvider>();
    for (const auto& [member, key] : pellion::LocalisationProvider::textKeys()) (*lp).*member = caption(key);
    return lp;
}

std::u16string caption(const char* key) { return u"<" + platform::utf8ToUtf16(key) + u">"; }

std::vector<std::string> Reports::lines() const {
    std::vector<std::string> result;
    // Other debugger output is skipped. One trailing newline is removed so that tests can compare
    // the bare message.
    for (const auto& piece : debug_.pieces())
        if (piece.rfind("Pellion.ocx ERROR:", 0) == 0)
            result.push_back(piece.ends_with('\n') ? piece.substr(0, piece.size() - 1) : piece);
    return result;
}

std::vector<LONG> ids(const pellion::Collection<LONG>& collection) { return collection.values(); }

void pairHandset(const std::string& mac, const std::string& pin) {
    const std::string path = "Software\\Norvane\\Borealis\\Pairing\\Corporate WLAN Devices\\" + mac;
    HKEY key = nullptr;
    // ASSERT_EQ only leaves this helper; the calling test runs on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::string plain = pin;
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
    DATA_BLOB out;
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    RegSetValueExA(key, "PIN", 0, REG_BINARY, out.pbData, out.cbData);
    // The protected blob was allocated by DPAPI and is freed once the registry has its copy.
    LocalFree(out.pbData);
    const std::string friendly = "Desk phone";
    RegSetValueExA(key, "Friendly", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly.c_str()),
                   static_cast<DWORD>(friendly.size() + 1));
    RegCloseKey(key);
}

}  // namespace viewstest
