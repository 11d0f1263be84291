// What the view-logic tests share: the one QApplication of the test process,
// a pane that notes the calls it receives by name, captions that name their
// keys, and a count of the errors reported (answering the error dialog).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fakedirvex/FakeDirvex.h"
#include "logic/Collection.h"
#include "logic/LocalisationProvider.h"
#include "platform/debug.h"
#include "platform/modal.h"

namespace viewstest {

// Made once, before the first widget.
void ensureApplication();

// The handset's pairing record as the registration page writes it: the PIN
// protected for the user, the friendly name "Desk phone".
void pairHandset(const std::string& mac, const std::string& pin);

// A pane as the view logics see it: an object called late-bound by name.
class RecordingPane final : public platform::ComObject<IDispatch> {
public:
    RecordingPane();
    std::vector<std::string> calls;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override;

private:
    platform::DispatchTable members_;
};

// Every caption reads "<" + its key + ">" (mstrUpdate stays empty).
std::shared_ptr<pellion::LocalisationProvider> keyCaptions();
std::u16string caption(const char* key);

// Counts the errors reported while it lives (one debugger line each) and
// answers each error dialog.
class Reports {
public:
    Reports() : dialogs_([](QDialog&) { return 1; }) {}
    // The debugger lines of the reports, "Pellion.ocx ERROR:" and the message.
    std::vector<std::string> lines() const;
    int count() const { return static_cast<int>(lines().size()); }
    int dialogs() const { return static_cast<int>(dialogs_.seen().size()); }

private:
    platform::DebugCapture debug_;
    platform::ModalCapture dialogs_;
};

std::vector<LONG> ids(const pellion::Collection<LONG>& collection);

}  // namespace viewstest
