// Writes the distribution lists chosen in the contact-attributes dialog
// into the selected entries and the store, as a long operation. The store
// is written once, and only when an entry changed. A write the store
// refuses is reported, and the store is read again, so that no edit of
// ours stays pending for a later, unrelated upload.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "dirvex/DirvexLib.h"
#include "control/Dialogs.h"
#include "control/LongOperationDialog.h"

namespace pellion::lists {

class dlgContactAttributes;

class DlgAssignDistributors final : public LongOperationDialog {
public:
    DlgAssignDistributors(DialogPresenter& dialogs, QWidget* owner);

    void setDialog(const dlgContactAttributes& dialog) { dialog_ = &dialog; }
    void setProvider(platform::ComPtr<dirvex::IABProvider> provider) { provider_ = std::move(provider); }
    void setEntries(std::vector<LONG> entryIds) { entryIds_ = std::move(entryIds); }
    void setDevType(std::u16string deviceType) { deviceType_ = std::move(deviceType); }

    // True when the store was read again after a failure: the pane shows
    // what it holds now.
    bool storeReadAgain() const { return readAgain_; }

    // The pause before the work, so that the dialog is seen; tests shorten it.
    static void setStartPause(std::chrono::milliseconds pause);

protected:
    void Run() override;

private:
    bool applyRow(std::size_t row);
    void writeStore();
    void readStoreAgain();

    DialogPresenter& dialogs_;
    const dlgContactAttributes* dialog_ = nullptr;
    platform::ComPtr<dirvex::IABProvider> provider_;
    std::vector<LONG> entryIds_;
    std::u16string deviceType_;
    bool readAgain_ = false;
};

}  // namespace pellion::lists
