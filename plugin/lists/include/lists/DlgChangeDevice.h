// The modal dialog of a device change in a pane: it forgets the page's
// clipboard and undelete list, closes the device the pane showed, opens
// the chosen one and loads its entries. A WLAN handset that refuses its
// stored PIN is asked for it again, at most three times; a handset whose
// log-on the user gives up or that blocks it is unpaired and leaves the
// pane, which moves on to its first remaining device.
#pragma once

#include <string>

#include "dirvex/DirvexLib.h"
#include "control/LongOperationDialog.h"
#include "lists/DLVLogic.h"

namespace pellion::lists {

class DLVLogic;

class DlgChangeDevice final : public LongOperationDialog {
public:
    explicit DlgChangeDevice(QWidget* owner = nullptr);

    // The pane whose device changes; set before the dialog is shown.
    DLVLogic* pdlvlogic = nullptr;
    // How many runs of the work are under way (a dropped handset runs it
    // again for the first device).
    int runDepth() const { return depth_; }

    // How a handset's log-on with a typed PIN ended.
    enum class Login { Opened, NotAvailable, Blocked, Cancelled };

protected:
    void Run() override;

private:
    void changeDevice(DLVLogic& pane);
    void leavePrevious(DLVLogic& pane, LONG previous);
    // Opens a closed or unavailable provider; false when the handset was
    // dropped and the work went on with another device.
    bool openChosen(DLVLogic& pane, dirvex::IABProvider* provider);
    Login OpenWithPin(DLVLogic& pane, dirvex::IABProvider* provider);
    void dropHandset(DLVLogic& pane, dirvex::IABProvider* provider, Login why);
    void message(DLVLogic& pane, const std::u16string& text, unsigned style, const std::u16string& title);

    int depth_ = 0;
};

// The dialog as the device change of the panes.
DeviceChangeEntryPoint deviceChangeDialog();

}  // namespace pellion::lists
