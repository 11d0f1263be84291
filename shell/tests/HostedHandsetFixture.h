// Kalmora hosting the real directory plug-in, the real address-book server
// and the real discovery server, each registered by regsvr, against
// simulated handsets: what the end-to-end tests share. The plug-in's
// progress dialogs run in their real modal loops, the pairing dialog is
// typed into as a user would, every other dialog is seen and answered at
// once. The test reaches the plug-in's widgets by their object names only,
// as a user reaches them by sight.
#pragma once

#include <QMimeData>
#include <QStringList>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "handsetsim/HandsetConfig.h"

namespace kalmoratest {

class HostedHandsetTest : public ShellTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Kalmora started with the plug-in's page shown and the window active.
    kalmora::MainWindow& startOnPage(const std::string& nodeAction);
    // A click on the plug-in's node in the navigation tree.
    void showPage(const std::string& nodeAction);

    // Dispatches until the condition holds; false when the limit passed first.
    static bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 30000);

    // A widget of the hosted plug-in found by its object name, under a parent
    // found the same way (none: anywhere in the window).
    template <class Widget>
    Widget* find(const char* name, const char* parent = nullptr) const {
        QWidget* scope = parent ? window().findChild<QWidget*>(parent) : &window();
        return scope ? scope->findChild<Widget*>(name) : nullptr;
    }
    // The entry list of a pane ("DLVLeft": the PC, "DLVRight": the handset).
    QTreeWidget& paneList(const char* pane) const;
    static QStringList column(const QTreeWidget& list, int column);
    static QTreeWidgetItem* rowNamed(const QTreeWidget& list, const QString& lastName);

    // A mouse click on a row as the user makes it, with the keys held.
    static void clickRow(QTreeWidget& list, QTreeWidgetItem* row, Qt::KeyboardModifiers keys = {});
    // A left-button press on a row and a move beyond the drag distance: the
    // list starts its drag. The data it carries, copied; null when no drag
    // started.
    static std::unique_ptr<QMimeData> dragFrom(QTreeWidget& list, QTreeWidgetItem* row);
    // What the windowing system delivers to the window while the drag passes
    // over the list and is dropped there; whether the drop was accepted.
    bool dropOn(QTreeWidget& list, const QMimeData& data);
    // A toolbar button of the host pressed; false when it is disabled.
    bool pressToolbarButton(const std::string& key);
    // The main window active again after a dialog closed.
    void reactivate();

    // The pairing record the registration page writes: the PIN protected
    // for the user.
    static void pairHandset(const std::string& mac, const std::string& pin, const std::string& friendlyName);
    // The simulated handset of that MAC paired so, answering to that name and
    // asking for that PIN.
    static handsetsim::HandsetConfig pairedHandset(handsetsim::HandsetConfig config, const std::string& pin,
                                                   const std::string& friendlyName);

    // The window's picture under the build's artefacts; false when not saved.
    bool saveScreenshot(const std::string& name) const;

    kalmora::MainWindow& window() const {
        if (!window_ptr_) throw std::logic_error("Kalmora is not started");
        return *window_ptr_;
    }

    // The MAC and PIN that the next pairing dialogs are given, in order;
    // one more dialog is cancelled.
    std::vector<std::pair<std::string, std::string>> pairingAnswers;
    // Titles and texts of the dialogs answered at once.
    std::vector<QString> answered;
    // Sees every dialog before it is answered (a long operation's while it
    // runs, once shown), as the user would see it.
    std::function<void(QDialog&)> onDialog;

private:
    int answer(QDialog& dialog);
    void callOnDialog(QDialog& dialog);
    std::size_t pairingsGiven_ = 0;
    kalmora::MainWindow* window_ptr_ = nullptr;
};

// The user's address book (the PC store of vCards) with these cards.
void writeAddressBook(const std::string& vcards);
std::string readAddressBook();

}  // namespace kalmoratest
