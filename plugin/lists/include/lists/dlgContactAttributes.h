// Shows to which distribution lists the selected entries of a PC store
// belong: one row per list, not a member, a member, or (for some of the
// entries only) partly. A click moves a row to its next state; the partly
// state can only come back to a row that started in it. Apply hands the
// chosen states to the assignment, which writes the changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "control/DialogResult.h"
#include "dirvex/DirvexLib.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pellion {
class LocalisationProvider;
}

namespace pellion::lists {

// Also the picture index of a row.
enum class Membership { None = 1, All = 2, Partly = 3 };

class dlgContactAttributes final : public QDialog {
public:
    static constexpr int HelpContext = 29;

    explicit dlgContactAttributes(QWidget* owner = nullptr);
    ~dlgContactAttributes() override;

    // provider: the store shown, whose entries are the ones listed.
    void load(dirvex::IABProvider* provider, const std::vector<LONG>& entryIds, const std::u16string& deviceType,
              std::shared_ptr<LocalisationProvider> localisation);

    platform::ComPtr<dirvex::IABDistributors> oDistribs;
    std::vector<std::u16string> mDistribNames;
    std::vector<Membership> mInitStates;
    std::vector<Membership> mNewStates;
    DialogResult mResult = DialogResult::Cancelled;

    QTreeWidget* lvDistributors = nullptr;
    QLabel* lblDistributors = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* cmdHelp = nullptr;

    // The state a row shows now.
    Membership rowState(int row) const;
    void lvDistributors_Click(QTreeWidgetItem* row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setRowState(QTreeWidgetItem* row, Membership state);
    void OKButton_Click();

    std::shared_ptr<LocalisationProvider> lp_;
    std::vector<LONG> entryIds_;
    std::u16string deviceType_;
};

}  // namespace pellion::lists
