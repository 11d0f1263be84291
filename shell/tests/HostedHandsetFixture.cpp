/*
 * Drives the shell and its hosted plug-in through Qt events, with the registry and the
 * address-book file prepared directly. A test sets its pairing answers and its hook before it
 * acts; the dialogs that ModalCapture catches then go through answer(), which fills in, runs or
 * dismisses them. startOnPage() has to come before the helpers that use window(), since that
 * throws until a window is started. Delivered drops and toolbar presses end in reactivate(), so
 * that the next step finds the main window active again. TearDown() removes the records and the
 * address book.
 */
#include "HostedHandsetFixture.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <fstream>
#include <sstream>

#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace kalmoratest {
namespace {

namespace fs = std::filesystem;

// With XDG_DATA_HOME unset the path is relative to the working directory. The writer, the reader
// and TearDown() all ask here, so they agree on the file.
fs::path addressBookFile() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return fs::path(data ? data : "") / "Norvane PC-SW" / "addressbook.vcf";
}

void setText(const std::string& path, const char* name, const std::string& value) {
    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts the terminating zero: "Desk" is stored as 5 bytes.
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
}

}  // namespace

void HostedHandsetTest::SetUp() {
    ShellTest::SetUp();
    // Each regsvr run is waited for and must exit with 0, so that all three libraries are
    // registered before a test starts the shell.
    for (const char* library : {PELLION_LIBRARY, DIRVEX_LIBRARY, SANDRIK_LIBRARY})
        ASSERT_EQ(platform::waitProcess(platform::startProcess(REGSVR_TOOL, {"regsvr", "/s", library})), 0) << library;
    addPlugin("Pellion.wlanxvk", "Pellion");
    // One capture at a time: the shell's own goes first.
    modals_.reset();
    // make_unique builds the new capture before the assignment would destroy the old one, so
    // without the reset above both would exist for a moment.
    modals_ = std::make_unique<platform::ModalCapture>([this](QDialog& dialog) { return answer(dialog); });
}

void HostedHandsetTest::TearDown() {
    // The base class destroys the window; with the pointer cleared first, window() throws instead
    // of handing out a dead object.
    window_ptr_ = nullptr;
    ShellTest::TearDown();
    // The user's pairing records, the plug-in's settings and address book
    // go with the test, so that the next one in this process starts afresh.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis");
    // A test that wrote no address book has nothing to remove, and the error_code overload keeps a
    // failure from throwing out of the tear-down.
    std::error_code ignored;
    fs::remove(addressBookFile(), ignored);
}

// A hook may clear or replace itself while it runs: it runs as a copy.
void HostedHandsetTest::callOnDialog(QDialog& dialog) {
    if (!onDialog) return;
    const auto hook = onDialog;
    hook(dialog);
}

// Tells three kinds of dialog apart: the pairing dialog by its object name, a long operation by
// its ProgressLabel child, and the rest, which are dismissed. A pairing dialog returns before
// onDialog and answered are reached; a long operation is shown to onDialog but leaves no entry in
// answered.
int HostedHandsetTest::answer(QDialog& dialog) {
    if (dialog.objectName() == "dlgMACPWD") {
        // With two answers given, the first dialog takes index 0, the second index 1, and a third
        // is cancelled. The count is not reset, so answers appended later serve later dialogs.
        if (pairingsGiven_ >= pairingAnswers.size()) {
            dialog.findChild<QPushButton*>("CancelButton")->click();
            return QDialog::Rejected;
        }
        const auto& [mac, pin] = pairingAnswers[pairingsGiven_++];
        dialog.findChild<QLineEdit*>("txtMac")->setText(QString::fromStdString(mac));
        dialog.findChild<QLineEdit*>("txtPIN")->setText(QString::fromStdString(pin));
        dialog.findChild<QPushButton*>("OKButton")->click();
        return QDialog::Accepted;
    }
    // The plug-in's long operations work inside their own modal loops.
    if (dialog.findChild<QObject*>("ProgressLabel")) {
        // Queued before the dialog's own work, so that it is seen shown.
        if (onDialog) QTimer::singleShot(0, &dialog, [this, &dialog] { callOnDialog(dialog); });
        // exec() returns only when the dialog closes, so the call queued above fires inside its
        // loop. The dialog is the timer's context: if it is destroyed first, the call is dropped.
        return dialog.exec();
    }
    callOnDialog(dialog);
    const auto* box = qobject_cast<const QMessageBox*>(&dialog);
    // A message box titled "Kalmora" with the text "Done" is recorded as "Kalmora: Done"; a dialog
    // of another class leaves only "Kalmora: ".
    answered.push_back(dialog.windowTitle() + ": " + (box ? box->text() : QString()));
    return box ? int(QMessageBox::Ok) : int(QDialog::Rejected);
}

// Failures are thrown here and in showPage(), because the ASSERT macros of GoogleTest cannot be
// used in a function that returns a value.
kalmora::MainWindow& HostedHandsetTest::startOnPage(const std::string& nodeAction) {
    window_ptr_ = start();
    if (!window_ptr_) throw std::runtime_error("Kalmora did not start");
    window_ptr_->resize(1100, 760);
    window_ptr_->show();
    window_ptr_->activateWindow();
    if (!QTest::qWaitForWindowActive(window_ptr_)) throw std::runtime_error("the window did not become active");
    showPage(nodeAction);
    return *window_ptr_;
}

void HostedHandsetTest::showPage(const std::string& nodeAction) {
    // The key is the control name that SetUp() registered, a zero character and the action. The
    // left operand must be a std::string, so that the zero is appended as a character: 8
    // characters come before the action.
    QTreeWidgetItem* node = window().nodeByKey(std::string("Pellion") + '\0' + nodeAction);
    if (!node) throw std::runtime_error("no node " + nodeAction);
    QTreeWidget& tree = *window().NavigationTree();
    // The click goes to the item's place in the viewport, so the item has to be scrolled into view
    // before its rectangle is taken.
    tree.scrollToItem(node);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(node).center());
}

bool HostedHandsetTest::pumpUntil(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

// The object name of the list does not tell which pane it is in, so the search is limited to the
// pane's own widget.
QTreeWidget& HostedHandsetTest::paneList(const char* pane) const {
    auto* list = find<QTreeWidget>("lvListView", pane);
    if (!list) throw std::runtime_error(std::string("no entry list in ") + pane);
    return *list;
}

QStringList HostedHandsetTest::column(const QTreeWidget& list, int column) {
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(column);
    return texts;
}

// Null when no row has exactly this name; of several rows with the same name the first one found
// is returned.
QTreeWidgetItem* HostedHandsetTest::rowNamed(const QTreeWidget& list, const QString& lastName) {
    // The handset pane may show its A-flag column first; the name is in
    // the first logical column either way.
    const auto found = list.findItems(lastName, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.front();
}

void HostedHandsetTest::clickRow(QTreeWidget& list, QTreeWidgetItem* row, Qt::KeyboardModifiers keys) {
    list.scrollToItem(row);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, keys, list.visualItemRect(row).center());
}

std::unique_ptr<QMimeData> HostedHandsetTest::dragFrom(QTreeWidget& list, QTreeWidgetItem* row) {
    QWidget* viewport = list.viewport();
    const QPoint from = list.visualItemRect(row).center();
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    // Eight pixels past the threshold: with a start distance of 10 the pointer moves 18 to the
    // right, on the same row.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 8, 0);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The offscreen platform ends a drag at once, and deletes it later: what
    // it carried is kept here for the drop the test delivers itself.
    const auto drags = list.findChildren<QDrag*>(Qt::FindDirectChildrenOnly);
    // Earlier drags may still be waiting for deletion as children of the list; the last child is
    // the newest.
    const QDrag* drag = drags.isEmpty() ? nullptr : drags.last();
    if (!drag || !drag->mimeData()) return nullptr;
    auto carried = std::make_unique<QMimeData>();
    for (const QString& format : drag->mimeData()->formats())
        carried->setData(format, drag->mimeData()->data(format));
    return carried;
}

bool HostedHandsetTest::dropOn(QTreeWidget& list, const QMimeData& data) {
    QWindow* target = window().windowHandle();
    // The events go to the native window, as the platform would send them, and Qt finds the widget
    // under the point. The centre of the list therefore has to be given in main-window
    // coordinates.
    const QPoint at = list.viewport()->mapTo(&window(), list.viewport()->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted()) QApplication::sendEvent(target, &move);
    if (!enter.isAccepted() || !move.isAccepted()) {
        // Refused: the drag moves on and leaves the window.
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    reactivate();
    return drop.isAccepted();
}

// False also when no button has this key, so a misspelt key looks the same as a disabled button.
bool HostedHandsetTest::pressToolbarButton(const std::string& key) {
    for (const auto& button : window().toolbarButtons()) {
        if (button.key != key) continue;
        if (!button.action->isEnabled()) return false;
        button.action->trigger();
        reactivate();
        return true;
    }
    return false;
}

void HostedHandsetTest::reactivate() {
    // The offscreen platform has no window manager to hand the activation
    // back to the main window when a dialog of the plug-in closes.
    if (window().isActiveWindow()) return;
    window().activateWindow();
    // Not fatal: the test is marked as failed but runs on.
    if (!QTest::qWaitForWindowActive(&window())) ADD_FAILURE() << "the main window did not become active again";
}

void HostedHandsetTest::pairHandset(const std::string& mac, const std::string& pin, const std::string& friendlyName) {
    const std::string path = "Software\\Norvane\\Borealis\\Pairing\\Corporate WLAN Devices\\" + mac;
    std::string plain = pin;
    // The blob needs a writable pointer, hence the local copy of the PIN. Its size leaves out the
    // terminating zero, so a four-digit PIN goes in as 4 bytes.
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
    DATA_BLOB out{};
    ASSERT_TRUE(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    platform::UniqueKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "PIN", 0, REG_BINARY, out.pbData, out.cbData), ERROR_SUCCESS);
    // CryptProtectData allocated the output and leaves it to the caller to free; the registry has
    // its own copy by now.
    LocalFree(out.pbData);
    setText(path, "Friendly", friendlyName);
}

// The caller must have set config.mac, which names the record. The stored record and the simulated
// handset get the same PIN and name, so the two sides match.
handsetsim::HandsetConfig HostedHandsetTest::pairedHandset(handsetsim::HandsetConfig config, const std::string& pin,
                                                         const std::string& friendlyName) {
    pairHandset(config.mac, pin, friendlyName);
    config.friendlyName = friendlyName;
    config.passwordActive = true;
    config.pin = pin;
    return config;
}

bool HostedHandsetTest::saveScreenshot(const std::string& name) const {
    const fs::path picture = fs::path(KALMORA_ARTEFACTS) / (name + ".png");
    fs::create_directories(picture.parent_path());
    return window().grab().save(QString::fromStdString(picture.string()));
}

// Replaces the whole file. The temporary stream is closed at the end of its statement, so the
// cards are written out before the function returns.
void writeAddressBook(const std::string& vcards) {
    fs::create_directories(addressBookFile().parent_path());
    std::ofstream(addressBookFile(), std::ios::binary) << vcards;
}

// A missing file reads as an empty string, just like an empty address book.
std::string readAddressBook() {
    std::ifstream in(addressBookFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kalmoratest
