// Pane logics and a source provider of the tests' own, for the directory
// page and the pane control: every call is written to a shared log.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/DVLogic.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "control/PaneLogic.h"
#include "dirvex/DirvexLib.h"

namespace pellion::test {

using Log = std::vector<std::string>;

// Orders such as Cut or Resize leave one line in the log, for example "Left:Cut". The queries,
// from IsDeviceOk to getCurrentDeviceIndex, leave none: they answer from the public fields or with
// fixed values.
class FakePane final : public PaneLogic {
public:
    // How FillDirListView ends. Finish and Cancel report to the page's logic before the call
    // returns, Throw leaves by exception, and Silent returns without any report, like a load still
    // under way.
    enum class Fill { Finish, Cancel, Throw, Silent };

    // The side is read from the pane's object name once, here, so the name has to be set
    // beforehand. A name other than "DLVLeft", an empty one included, counts as "Right". Page and
    // pane are held by reference and must outlive this object.
    FakePane(DirectoryView& page, DirectoryListView& pane, std::shared_ptr<Log> log)
        : page_(page), pane_(pane), log_(std::move(log)), side_(pane.objectName() == "DLVLeft" ? "Left" : "Right") {}

    // Read afresh at each query, so a test may change the answers between two calls.
    bool deviceOk = true;
    bool providers = true;
    Fill fill = Fill::Finish;
    PasteOutcome paste;
    // Runs inside RefreshPreviewForSelEntry, after the count and the log line, so it already sees
    // the raised count. Left empty, it is skipped.
    std::function<void()> onRefresh;
    int refreshes = 0;

    void setInsideSearch(bool inside) override { note(std::string("InsideSearch=") + (inside ? "1" : "0")); }
    // Writes the log line and leaves deviceOk alone: IsDeviceOk goes on answering what the test
    // chose.
    void setDeviceOk(bool ok) override { note(std::string("DeviceOk=") + (ok ? "1" : "0")); }
    bool IsDeviceOk() override { return deviceOk; }
    bool HasAnyProviders() override { return providers; }
    void InvalidateDevice(const std::u16string&) override { note("InvalidateDevice"); }
    void SetViewLogic(std::shared_ptr<abstractViewLogic>) override { note("SetViewLogic"); }
    void InitColumns(PaneSide side) override { note(std::string("InitColumns ") + paneSideName(side)); }
    void FillDirListView(PaneSide side) override {
        note(std::string("FillDirListView ") + paneSideName(side));
        switch (fill) {
            // The report arrives while the caller is still inside FillDirListView, so page_.mLogic
            // must already be set and must cope with being re-entered.
            case Fill::Finish: page_.mLogic->FillDirListViewFinished(pane_); break;
            case Fill::Cancel: page_.mLogic->FillDirListViewCanceled(); break;
            case Fill::Throw: throw std::runtime_error("the view logic failed");
            case Fill::Silent: break;
        }
    }
    std::u16string getCurrentDeviceName() override { return u"Handset"; }
    LONG getCurrentDeviceID() override { return 7; }
    LONG getCurrentDeviceIndex() override { return 0; }
    bool HasCurrentDeviceAnyAFlagSet() override { return false; }
    void RefreshPreviewForSelEntry() override {
        ++refreshes;
        note("RefreshPreviewForSelEntry");
        if (onRefresh) onRefresh();
    }
    void UserControl_Resize() override { note("Resize"); }
    void ControlGotFocus() override { note("GotFocus"); }
    void ControlLostFocus() override { note("LostFocus"); }
    void MainMenuCutAction() override { note("Cut"); }
    void MainMenuCopyAction() override { note("Copy"); }
    // Pastes nothing itself; the caller gets a copy of the outcome the test stored in paste.
    PasteOutcome CopyPasteAction() override {
        note("CopyPasteAction");
        return paste;
    }
    void DeleteSelection() override { note("DeleteSelection"); }
    void Undelete() override { note("Undelete"); }
    void LoadABFolder() override { note("LoadABFolder"); }
    void Deactivate() override { note("Deactivate"); }
    void savecolumnsorder(PaneSide side) override { note(std::string("savecolumnsorder ") + paneSideName(side)); }
    void CloseCurrentProvider() override { note("CloseCurrentProvider"); }
    void Cleanupcombo() override { note("Cleanupcombo"); }
    void SaveLastUsedDirRegSetting(PaneSide side) override {
        note(std::string("SaveLastUsedDir ") + paneSideName(side));
    }

private:
    // Two panes may share one log. Their lines then stand in call order, and the prefix tells the
    // sides apart.
    void note(const std::string& call) { log_->push_back(side_ + ":" + call); }
    DirectoryView& page_;
    DirectoryListView& pane_;
    std::shared_ptr<Log> log_;
    std::string side_;
};

// IDispatch of an early-bound test object: not called late-bound.
template <class I>
class EarlyBound : public platform::ComObject<I> {
public:
    // Zero is the COM answer for an object without type information, which matches E_NOTIMPL from
    // GetTypeInfo.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

// The source of a cut: its entries can be removed and the removal uploaded.
class SourceProvider final : public EarlyBound<dirvex::IABProvider> {
public:
    explicit SourceProvider(std::shared_ptr<Log> log);
    // Indices that Remove refuses. With {2}, Remove(1) succeeds and is logged, while Remove(2)
    // answers removalRefused; an empty list refuses none.
    std::vector<LONG> failRemoving;
    // What a refused removal answers.
    HRESULT removalRefused = dirvex::AB_E_INTERNAL;

    HRESULT get_Entries(dirvex::IABEntries** result) override;
    HRESULT get_name(BSTR* result) override;
    HRESULT Open(dirvex::IABOpen**) override { return E_NOTIMPL; }
    HRESULT Close(dirvex::IABClose**) override { return E_NOTIMPL; }
    HRESULT Download(dirvex::IABDownload**) override { return E_NOTIMPL; }
    HRESULT Upload(dirvex::IABUpload** result) override;
    HRESULT get_Schema(dirvex::IABSchema**) override { return E_NOTIMPL; }
    HRESULT get_State(ABProviderStates* result) override {
        *result = ProviderOpened;
        return S_OK;
    }
    // The same text as the name, so two of these providers cannot be told apart by their UID.
    HRESULT get_UID(BSTR* result) override { return get_name(result); }
    HRESULT get_DeviceType(BSTR* result) override;

private:
    std::shared_ptr<Log> log_;
};

}  // namespace pellion::test
