// The button-less dialogs in which the distributor wizard's operations run:
// reading the list names, reading the members of one list, deleting,
// renaming and copying a list, and removing members. Each is shown modally
// over the wizard and runs its work once, at its first showing; a failure is
// reported under the dialog's name and the dialog still closes.
#pragma once

#include <string>

#include "lists/DistributorStores.h"
#include "control/LongOperationDialog.h"

namespace pellion::lists {

class dlgDistributorWizard;

class DistributorOperationDialog : public LongOperationDialog {
public:
    void setDistWizard(dlgDistributorWizard& wizard) { wizard_ = &wizard; }

protected:
    DistributorOperationDialog(std::string objectName, QWidget* owner) : LongOperationDialog(std::move(objectName), owner) {}
    dlgDistributorWizard& wizard();

private:
    dlgDistributorWizard* wizard_ = nullptr;
};

// Waits the wizard's read pause, then reads every list name of the stores.
class DlgDistWizInit final : public DistributorOperationDialog {
public:
    explicit DlgDistWizInit(QWidget* owner) : DistributorOperationDialog("DlgDistWizInit", owner) {}

protected:
    void Run() override;
};

// Fills the members page with every PC entry of the current distributor.
class DlgDistWizLoadDistribMembers final : public DistributorOperationDialog {
public:
    explicit DlgDistWizLoadDistribMembers(QWidget* owner)
        : DistributorOperationDialog("DlgDistWizLoadDistribMembers", owner) {}

protected:
    void Run() override;
};

// Removes the selected list's name from every member and writes the stores.
class DlgDistWizDeleteDistributor final : public DistributorOperationDialog {
public:
    explicit DlgDistWizDeleteDistributor(QWidget* owner)
        : DistributorOperationDialog("DlgDistWizDeleteDistributor", owner) {}

protected:
    void Run() override;
};

// Gives every member of oldname the name newname instead.
class DlgDistWizRenameDistributor final : public DistributorOperationDialog {
public:
    explicit DlgDistWizRenameDistributor(QWidget* owner)
        : DistributorOperationDialog("DlgDistWizRenameDistributor", owner) {}
    std::u16string oldname, newname;

protected:
    void Run() override;
};

// Gives every member of oldname the name newname as well.
class DlgDistWizCopyDistributor final : public DistributorOperationDialog {
public:
    explicit DlgDistWizCopyDistributor(QWidget* owner)
        : DistributorOperationDialog("DlgDistWizCopyDistributor", owner) {}
    std::u16string oldname, newname;

protected:
    void Run() override;
};

// Removes the entries of the selected member rows from the current list.
class DlgDistWizDeleteDistribMembers final : public DistributorOperationDialog {
public:
    explicit DlgDistWizDeleteDistribMembers(QWidget* owner)
        : DistributorOperationDialog("DlgDistWizDeleteDistribMembers", owner) {}

protected:
    void Run() override;
};

// The key of a members row: device type, "_", store position, "_", entry id.
std::u16string memberKey(const PcEntry& entry);
// The entry a members row's key names; throws for a key that names none.
PcEntry entryOfMemberKey(const std::u16string& key);

}  // namespace pellion::lists
