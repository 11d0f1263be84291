// The add-member dialog of the distributor wizard: the user picks a PC
// store, finds contacts by the beginning of their names, moves them into a
// selection list (from several stores), and confirms; the chosen entries
// then get the distributor's name and each store touched is written once.
//
// A row of either list names its entry by the entry's id and its store's
// position in the PC view logic's provider list, both kept whole: an id may
// be any 32-bit number, and the store list need not follow the provider
// list.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QDialog>

#include "dirvex/DirvexLib.h"
#include "lists/DistributorStores.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace pellion {
class LocalisationProvider;
class abstractViewLogic;
}  // namespace pellion

namespace pellion::lists {

class LongOperationDialog;

// What the dialog's mResult holds.
enum class AddMemberResult : LONG { Written = 1, Loaded = 2 };

class dlgDistributorAddMember final : public QDialog {
public:
    static constexpr int HelpContext = 28;
    // The roles of a row's store position and entry id.
    static constexpr int PositionRole = 0x0100;  // Qt::UserRole
    static constexpr int IdRole = 0x0101;

    dlgDistributorAddMember(DialogPresenter& dialogs, QWidget* owner);
    ~dlgDistributorAddMember() override;

    // Keeps the distributor, the view logic and the server's object, lists
    // the PC stores (not the temporary store) and fills the candidates of
    // the first. The name list is not used.
    void load(const std::vector<std::u16string>& distributorNames, const std::u16string& distributor,
              std::shared_ptr<abstractViewLogic> pcLogic, platform::ComPtr<dirvex::IABDistributors> lists,
              std::shared_ptr<LocalisationProvider> lp);

    platform::ComPtr<dirvex::IABProvider> getcurrentprovider() const;
    std::u16string getcurrentproviderdevtype() const;
    // The chosen store's position in the PC view logic's provider list; 0 for none.
    LONG currentPosition() const;
    bool ItemInSelection(LONG position, LONG id) const;
    DistributorStores stores() const { return DistributorStores(pclogic, oDistribs); }

    // The candidates of the chosen store: its entries that neither belong to
    // the distributor nor are chosen already (the store-change worker's work).
    void FillCandidates();
    // Moves the selected candidates into the selection (the move worker's work).
    void MoveSelected();
    // Adds the chosen entries and writes each store touched (the OK worker's work).
    void WriteSelection(QWidget* reportOwner);

    void cmbWAB_Click();
    void Command2_Click();
    void OKButton_Click();
    void CancelButton_Click();
    void cmdHelp_Click();
    void TextLookup_Change();
    void SelectAll();

    std::u16string mstrCurrentDistributor;
    AddMemberResult mResult = AddMemberResult::Loaded;
    std::shared_ptr<abstractViewLogic> pclogic;
    platform::ComPtr<dirvex::IABDistributors> oDistribs;

    QComboBox* cmbWAB = nullptr;
    QLineEdit* TextLookup = nullptr;
    QListWidget* lstEntries = nullptr;
    QPushButton* Command2 = nullptr;
    QListWidget* lstSelected = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void runWorker(LongOperationDialog& worker);

    DialogPresenter& dialogs_;
    std::shared_ptr<LocalisationProvider> lp_;
    std::set<std::pair<LONG, LONG>> chosen_;  // (store position, entry id) of the selection's rows
};

// The dialog service: a new add-member dialog over the owner, loaded with
// the arguments, shown modally, released.
void DistributorAddMember(DialogPresenter& dialogs, QWidget* owner, const std::vector<std::u16string>& distributorNames,
                          const std::u16string& distributor, std::shared_ptr<abstractViewLogic> pcLogic,
                          platform::ComPtr<dirvex::IABDistributors> lists, std::shared_ptr<LocalisationProvider> lp);

}  // namespace pellion::lists
