// The device change dialog of a pane, in its real modal loop offscreen,
// against the fake address-book server: the handset's scripted open results
// and the answers given to the PIN dialog, with the pairing records in the
// test's own registry.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <optional>

#include "control/DVLogic.h"
#include "control/Dialogs.h"
#include "control/DirectoryListView.h"
#include "control/DirectoryView.h"
#include "QtTestApp.h"
#include "control/Translation.h"
#include "control/dlgPIN.h"
#include "fakedirvex/FakeDirvex.h"
#include "PaneTestParts.h"
#include "lists/DLVLogic.h"
#include "lists/UploadProgressDialog.h"
#include "lists/DlgChangeDevice.h"
#include "logic/LocalisationProvider.h"
#include "logic/PCViewLogic.h"
#include "logic/WLANViewLogic.h"
#include "platform/debug.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "logic/moreHelpers.h"

namespace pellion::lists {
namespace {

using fakedirvex::FakeDirvex;
using fakedirvex::ProviderModel;

constexpr const char* kCorporate = "Pairing\\Corporate WLAN Devices";
constexpr const char* kPrivate = "Pairing\\Private WLAN Devices";
// The place in this array is the handset's index throughout the fixture, and the address is both
// the provider's id and the key of its pairing records.
const char16_t* const kMacs[] = {u"00:01:3E:00:00:01", u"00:01:3E:00:00:02", u"00:01:3E:00:00:03"};

std::string narrow(const std::u16string& text) { return fakedirvex::narrow(text); }

// Answers a message box with OK at once and keeps the texts in the order shown. The two other
// forms leave a fixed word, so one that comes up unexpectedly spoils the comparison of the texts.
class BoxRecorder final : public DialogPresenter {
public:
    std::vector<QString> texts;
    int messageBox(QWidget*, const QString& text, unsigned, const QString&) override {
        texts.push_back(text);
        return IDOK;
    }
    void showFailedEntries(QWidget*, UploadedEntryList&) override { texts.push_back("failed entries"); }
    void showTransferResult(QWidget*, ABCommandResult) override { texts.push_back("transfer result"); }
};

// What one open of a handset reports; scriptOpens copies both values into the fake.
struct Opened {
    ABCommandResult result;
    LONG lastError;
};
const Opened kAccepted{CommandFinished, 0};
// The three failures differ only in the last error, and the tests below expect different ends: a
// wrong PIN brings up the PIN dialog, a refusal unpairs without asking, and a time-out keeps the
// pairing.
const Opened kWrongPin{CommandFailed, 1135};
const Opened kRefused{CommandFailed, 1133};
const Opened kTimeOut{CommandFailed, 1111};

// A page with the PC contacts in the left pane and the paired handsets in the right one, all
// served by the fake. A test adds its handsets, calls open(), scripts the answers and then calls
// choose(), which returns once the change is over.
class DeviceChange : public testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        outlook = &fake.addProvider(u"DeviceOutlook", u"Contacts", u"ol-1", fakedirvex::pcSchema());
        outlook->addEntry({{u"Last Name", u"Young"}, {u"First Name", u"Ann"}});
        fake.addDeviceType(u"DeviceWAB");
    }
    void TearDown() override {
        // The page goes while the fake server it talks to and COM are both still there.
        page.reset();
        fake.pump();
        CoUninitialize();
        // The pairing records and the device each pane remembered go with the
        // test, so that the next one in this process starts as a first start.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis");
    }

    // Handsets paired in the corporate list with the PIN "0000", each with
    // one entry named after it.
    void addHandsets(int count) {
        // Index 0 gives "Handset 1" with the first address and the entry "Owner1", as substr(8)
        // leaves just the digit after "Handset ". The count may not exceed the three addresses in
        // kMacs.
        for (int i = 0; i < count; ++i) {
            const std::u16string name = u"Handset " + std::u16string(1, static_cast<char16_t>(u'1' + i));
            ProviderModel& handset = fake.addProvider(u"DeviceWLAN", name, kMacs[i], fakedirvex::handsetSchema());
            handset.addEntry({{u"LastName", u"Owner" + name.substr(8)}, {u"ArchiveFlag", u"0"}});
            // The address is kept while more providers are added, so the fake has to leave earlier
            // models where they are.
            handsets.push_back(&handset);
            // The PIN and the friendly name are separate records under the same address. paired()
            // looks at the PIN alone.
            registration::SetUserRegPin(kCorporate, narrow(kMacs[i]), "0000");
            registration::SetUserRegValue(registration::kPairingPath,
                                          std::string(registration::kCorporateList) + "\\" + narrow(kMacs[i]),
                                          "Friendly", narrow(name));
        }
    }
    void open() {
        page = std::make_unique<DirectoryView>(test::pageParts({deviceChangeDialog(), uploadTransferDialog(), boxes}));
        page->resize(900, 600);
        page->load();
        page->mLogic->setregfoldernameforplugin("Pellion");
        auto pc = std::make_shared<PCViewLogic>(fake.server());
        pc->setlocalisationprovider(page->mLogic->molocalisationprovider);
        pc->addDeviceType(u"DeviceOutlook");
        pc->addDeviceType(u"DeviceWAB");
        auto wlan = std::make_shared<WLANViewLogic>(fake.server());
        wlan->setlocalisationprovider(page->mLogic->molocalisationprovider);
        wlan->addDeviceType(u"DeviceWLAN");
        page->mLogic->InitDeviceLists(pc, wlan);
        // Loading the lists already opens the first handset. Journal and counter start afresh
        // here, so that a test sees only what its own choose() caused.
        fake.clearJournal();
        changeDialogs = 0;
    }
    // The handset answers its opens in this order, then opens; the PIN the
    // driver would log on with is noted at every open.
    void scriptOpens(ProviderModel& handset, std::vector<Opened> results) {
        // Shared, because next is copied into the open action below and both have to draw from the
        // same queue.
        auto queue = std::make_shared<std::deque<Opened>>(results.begin(), results.end());
        auto next = [this, &handset, queue] {
            const Opened now = queue->empty() ? kAccepted : queue->front();
            if (!queue->empty()) queue->pop_front();
            handset.open.result = now.result;
            handset.open.lastErrorCode = now.lastError;
        };
        // Sets the answer for the first open; the action then sets the one after it. For
        // {kWrongPin, kAccepted} the first open reports the wrong PIN and, while it runs, the
        // action puts kAccepted in place for the second. This needs the fake to take its answer
        // before it runs the action.
        next();
        handset.open.action = [this, &handset, next] {
            pinsAtOpen.push_back(registration::ReadUserRegPin(kCorporate, narrow(handset.uid)));
            next();
        };
    }
    void choose(int line) {
        // Setting the index from code does not emit activated, so the click handler is called by
        // hand.
        page->DLVRight->cbCombo->setCurrentIndex(line);
        right().cbCombo_Click();
    }
    // Usable only after open(), which creates the page.
    DLVLogic& right() { return *dynamic_cast<DLVLogic*>(page->DLVRight->getdlvl()); }
    const LocalisationProvider& texts() { return *page->mLogic->molocalisationprovider; }
    // The rows the pane shows: none while its list is hidden.
    QStringList rows() {
        QStringList names;
        // isVisibleTo asks whether the shape would show along with its pane, so the answer does
        // not depend on the page being on screen.
        if (!page->DLVRight->shShape->isVisibleTo(page->DLVRight)) return names;
        for (int i = 0; i < page->DLVRight->lvListView->topLevelItemCount(); ++i)
            names << page->DLVRight->lvListView->topLevelItem(i)->text(0);
        return names;
    }
    bool paired(int handset) { return !registration::ReadUserRegPin(kCorporate, narrow(kMacs[handset])).empty(); }
    // Gives the journal's size for a line that is not there. A missing call therefore counts as
    // later than any recorded one, and a test of order also has to compare the later line with the
    // size.
    std::ptrdiff_t position(const std::string& line) const {
        const auto& journal = fake.journal();
        return std::find(journal.begin(), journal.end(), line) - journal.begin();
    }

    // The device change runs its real loop; each PIN dialog takes the next
    // answer (none: Cancel); error reports are answered at once.
    platform::ModalCapture loops{[this](QDialog& dialog) {
        if (auto* change = dynamic_cast<DlgChangeDevice*>(&dialog)) {
            ++changeDialogs;
            // Runs the dialog's own loop, so the device change does its real work inside this
            // call.
            return change->exec();
        }
        if (auto* pin = dynamic_cast<dlgPIN*>(&dialog)) {
            pinLabels = {pin->FriendlyName->text(), pin->MacAddress->text()};
            // The sample digits are only for the picture and are cleared again, so that they
            // cannot mix with the scripted answer.
            if (!pinScreenshot.isEmpty()) {
                pin->dlgPINEntry->setText("1234");
                pin->show();
                pinScreenshotPath = test::saveScreenshot(*pin, pinScreenshot);
                pin->dlgPINEntry->clear();
            }
            // Runs while the change waits for its PIN, before the answer is taken from the queue.
            if (duringPin) duringPin();
            // A prompt beyond the script ends as a cancel instead of blocking the test; the
            // "cancelled" box it leads to then gives it away.
            if (pinAnswers.empty()) return 2;
            const std::optional<QString> answer = pinAnswers.front();
            pinAnswers.pop_front();
            if (!answer) {
                pin->cmdCancel->click();
                return 2;
            }
            pin->dlgPINEntry->setText(*answer);
            pin->cmdOK->click();
            return 1;
        }
        return 1;
    }};
    std::shared_ptr<BoxRecorder> boxes = std::make_shared<BoxRecorder>();
    FakeDirvex fake;
    ProviderModel* outlook = nullptr;
    std::vector<ProviderModel*> handsets;
    // Declared after the fake, so that it would be destroyed before it even without the reset in
    // TearDown.
    std::unique_ptr<DirectoryView> page;
    // An empty optional presses Cancel.
    std::deque<std::optional<QString>> pinAnswers;
    std::function<void()> duringPin;
    // Filled only for handsets that went through scriptOpens.
    std::vector<std::string> pinsAtOpen;
    QStringList pinLabels;
    int changeDialogs = 0;
    // A name in pinScreenshot asks for a picture of each PIN dialog; the path of the last one
    // saved is kept beside it.
    QString pinScreenshot, pinScreenshotPath;
};

TEST_F(DeviceChange, TheShownHandsetIsClosedBeforeTheChosenOneOpensAndTheClipboardIsForgotten) {
    addHandsets(3);
    open();
    ASSERT_EQ(rows(), QStringList{"Owner1"});
    DVLogic& shared = *page->mLogic;
    // Copying an entry of the left pane fills the clipboard that the change in the right pane has
    // to empty.
    page->DLVLeft->lvListView->topLevelItem(0)->setSelected(true);
    dynamic_cast<DLVLogic*>(page->DLVLeft->getdlvl())->MainMenuCopyAction();
    ASSERT_TRUE(shared.ClipNotEmpty);
    shared.UndeleteDLV = page->DLVLeft;
    // One blank entry is enough, as the test only asks whether the collection is emptied.
    shared.UndeleteEntryCollection.resize(1);
    fake.clearJournal();

    QString screenshot;
    handsets[1]->open.action = [&] {
        // While the handset opens, the dialog is up over the page.
        const auto dialogs = page->findChildren<DlgChangeDevice*>();
        if (!dialogs.isEmpty() && dialogs.front()->isVisible())
            screenshot = test::saveScreenshot(*dialogs.front(), "pellion-device-change");
    };
    choose(1);
    EXPECT_EQ(changeDialogs, 1);
    EXPECT_LT(position("Close Handset 1"), position("Open Handset 2"));
    // Without this the order check above would also pass if Handset 2 had never been opened.
    EXPECT_LT(position("Open Handset 2"), static_cast<std::ptrdiff_t>(fake.journal().size()));
    EXPECT_EQ(rows(), QStringList{"Owner2"});
    EXPECT_TRUE(right().IsDeviceOk());
    EXPECT_FALSE(right().bInsideSwitchDevice);
    EXPECT_FALSE(shared.ClipNotEmpty);
    EXPECT_FALSE(shared.ClipSourceProvider);
    EXPECT_TRUE(shared.ClipSourceEntriesIds.empty());
    EXPECT_TRUE(shared.UndeleteEntryCollection.empty());
    EXPECT_EQ(shared.UndeleteDLV, nullptr);
    EXPECT_TRUE(boxes->texts.empty());
    ASSERT_FALSE(screenshot.isEmpty()) << "the dialog was up while the handset opened";
    EXPECT_FALSE(QImage(screenshot).isNull());
}

// One device change from the first handset to the second, whose stored PIN
// the handset may refuse.
struct PinCase {
    const char* name;
    std::vector<Opened> opens;                  // the second handset's answers
    std::vector<std::optional<QString>> typed;  // answers of the PIN dialog (nullopt: Cancel)
    std::vector<std::string> boxes;             // "failed", "blocked", "cancelled"
    bool stillPaired;
    std::string storedPin;   // when still paired
    QStringList shownRows;   // of the device the pane shows afterwards
    // Lines left in the device combo, out of the three handsets the test adds.
    int devicesLeft;
};

// Lets the test framework print a case by its name instead of its raw bytes.
void PrintTo(const PinCase& c, std::ostream* out) { *out << c.name; }

class PinRetry : public DeviceChange, public testing::WithParamInterface<PinCase> {};

TEST_P(PinRetry, EndsAsTheHandsetAndTheUserAnswered) {
    const PinCase& c = GetParam();
    addHandsets(3);
    open();
    scriptOpens(*handsets[1], c.opens);
    pinAnswers.assign(c.typed.begin(), c.typed.end());
    choose(1);

    std::vector<QString> expected;
    // The words become texts only here, because the localisation provider they come from exists
    // only once open() has made the page. A word other than "failed" or "blocked" stands for the
    // cancelled text.
    for (const auto& box : c.boxes)
        expected.push_back(box == "failed"      ? QString::fromStdU16String(texts().mstrPINFailedLoginFailed)
                           : box == "blocked"   ? QString::fromStdU16String(texts().mstrPINFailedPhoneBlocked)
                                                : translate("kLoginCanceled"));
    EXPECT_EQ(boxes->texts, expected);
    // Catches too few prompts. One too many shows up in the boxes instead, since it is answered as
    // a cancel.
    EXPECT_TRUE(pinAnswers.empty()) << "every scripted PIN was asked for";
    if (!c.typed.empty()) {
        // The labels are those of the last PIN dialog. The extra brackets keep the macro from
        // splitting the list at its comma.
        EXPECT_EQ(pinLabels, (QStringList{"Handset 2", QString::fromStdU16String(kMacs[1])}));
    }
    EXPECT_EQ(paired(1), c.stillPaired);
    if (c.stillPaired) {
        EXPECT_EQ(registration::ReadUserRegPin(kCorporate, narrow(kMacs[1])), c.storedPin);
    }
    EXPECT_TRUE(paired(0)) << "other handsets keep their pairing";
    EXPECT_EQ(page->DLVRight->cbCombo->count(), c.devicesLeft);
    EXPECT_EQ(rows(), c.shownRows);
    EXPECT_FALSE(right().bInsideSwitchDevice);
    EXPECT_EQ(changeDialogs, 1);
}

// The first open uses the stored PIN, so three typed PINs make four opens. In the third-try case
// "0000", "1" and "2" are refused, the two typed ones each bring a "failed" box, and "3" is
// accepted and stored. If "3" is refused as well, "blocked" comes in place of a third "failed",
// the handset is unpaired, two devices remain and the pane returns to the first handset's
// "Owner1".
INSTANTIATE_TEST_SUITE_P(
    Handsets, PinRetry,
    testing::Values(
        PinCase{"StoredPinAccepted", {kAccepted}, {}, {}, true, "0000", {"Owner2"}, 3},
        PinCase{"RightPinAtTheThirdTry",
                {kWrongPin, kWrongPin, kWrongPin, kAccepted}, {"1", "2", "3"}, {"failed", "failed"}, true, "3",
                {"Owner2"}, 3},
        PinCase{"ThreeWrongPinsBlock",
                {kWrongPin, kWrongPin, kWrongPin, kWrongPin}, {"1", "2", "3"}, {"failed", "failed", "blocked"},
                false, "", {"Owner1"}, 2},
        PinCase{"CancelUnpairs", {kWrongPin}, {std::nullopt}, {"cancelled"}, false, "", {"Owner1"}, 2},
        PinCase{"RefusedLogOnUnpairs", {kRefused}, {}, {"blocked"}, false, "", {"Owner1"}, 2},
        // A time-out after a typed PIN is no refusal: the pairing and its
        // PIN stay, the handset shows as not available.
        PinCase{"TimeOutAfterATypedPinKeepsThePairing", {kWrongPin, kTimeOut}, {"9"}, {}, true, "0000", {}, 3},
        PinCase{"WrongPinThenCancelKeepsNoTypedPin",
                {kWrongPin, kWrongPin}, {"7", std::nullopt}, {"failed", "cancelled"}, false, "", {"Owner1"}, 2}),
    [](const testing::TestParamInfo<PinCase>& param) { return std::string(param.param.name); });

TEST_F(DeviceChange, TheDriverLogsOnWithTheTypedPinButOnlyAnAcceptedOneStays) {
    addHandsets(2);
    open();
    scriptOpens(*handsets[1], {kWrongPin, kWrongPin, kAccepted});
    pinAnswers = {QString("5"), QString("6")};
    pinsAtOpen.clear();
    pinScreenshot = "pellion-device-change-pin";
    choose(1);
    // The driver finds its PIN in the pairing record, so each typed PIN has to be written there
    // before the open that tries it.
    EXPECT_EQ(pinsAtOpen, (std::vector<std::string>{"0000", "5", "6"}));
    EXPECT_EQ(registration::ReadUserRegPin(kCorporate, narrow(kMacs[1])), "6");
    EXPECT_TRUE(registration::ReadUserRegPin(kPrivate, narrow(kMacs[1])).empty()) << "no record is made";
    EXPECT_FALSE(QImage(pinScreenshotPath).isNull());
}

TEST_F(DeviceChange, ATimeOutDuringTheRetryKeepsTheStoredPin) {
    addHandsets(2);
    open();
    scriptOpens(*handsets[1], {kWrongPin, kTimeOut});
    pinAnswers = {QString("9")};
    choose(1);
    EXPECT_TRUE(paired(1));
    // The typed "9" was tried but not accepted, so the record has to hold the earlier PIN again
    // after the change.
    EXPECT_EQ(registration::ReadUserRegPin(kCorporate, narrow(kMacs[1])), "0000");
    EXPECT_EQ(page->DLVRight->lblNotLoaded->text(), QString::fromStdU16String(texts().mstrDeviceNotAvailable));
    EXPECT_FALSE(right().IsDeviceOk());
}

TEST_F(DeviceChange, TheLastHandsetRemovedLeavesTheNoDevicesText) {
    addHandsets(1);
    // Scripted before open(), because loading the page already opens the only handset. The refusal
    // unpairs it and leaves the combo empty.
    scriptOpens(*handsets[0], {kRefused});
    open();
    EXPECT_EQ(page->DLVRight->cbCombo->count(), 0);
    EXPECT_FALSE(paired(0));
    EXPECT_TRUE(page->DLVRight->lblNotLoaded->isVisibleTo(page->DLVRight));
    EXPECT_EQ(page->DLVRight->lblNotLoaded->text(),
              QString::fromStdU16String(right().mLogic->getNoDevicesString()));
    EXPECT_FALSE(right().IsDeviceOk());
    EXPECT_FALSE(right().bInsideSwitchDevice);
}

TEST_F(DeviceChange, ASearchingHandsetShowsTheSearchingTextNotTheOldRows) {
    addHandsets(2);
    open();
    ASSERT_EQ(rows(), QStringList{"Owner1"});
    // Set only after the first handset's rows are shown, so that there are old rows to hide.
    handsets[1]->state = ProviderSearching;
    choose(1);
    EXPECT_FALSE(page->DLVRight->shShape->isVisibleTo(page->DLVRight)) << "the old rows are hidden";
    EXPECT_TRUE(page->DLVRight->lblNotLoaded->isVisibleTo(page->DLVRight));
    EXPECT_EQ(page->DLVRight->lblNotLoaded->text(),
              QString::fromStdU16String(right().mLogic->getStrSearchingForDevice()));
    EXPECT_FALSE(right().IsDeviceOk());
}

TEST_F(DeviceChange, AFailedChangeLeavesNoSwitchUnderWaySoTheNextOneWorks) {
    // Has to exist before the change fails, or the report of the failure would be missed.
    platform::DebugCapture debug;
    addHandsets(3);
    open();
    // The Open call itself fails here, unlike the scripted results, where the call succeeds and
    // reports that the handset said no.
    handsets[1]->failing.insert("Open");
    choose(1);
    EXPECT_TRUE(debug.contains("DlgChangeDevice")) << debug.text();
    EXPECT_FALSE(right().bInsideSwitchDevice);
    handsets[1]->failing.clear();
    fake.clearJournal();
    choose(2);
    // Any place other than the journal's size means that the open was recorded.
    EXPECT_NE(position("Open Handset 3"), static_cast<std::ptrdiff_t>(fake.journal().size()));
    EXPECT_EQ(rows(), QStringList{"Owner3"});
    EXPECT_TRUE(right().IsDeviceOk());
}

TEST_F(DeviceChange, AChangeThatFindsASwitchUnderWayStillCloses) {
    addHandsets(2);
    open();
    // Set by hand to look like a change already running. The dialog still comes up once, but has
    // to close without opening the handset.
    right().bInsideSwitchDevice = true;
    choose(1);  // returns: a dialog left open would never come back
    EXPECT_EQ(changeDialogs, 1);
    EXPECT_EQ(position("Open Handset 2"), static_cast<std::ptrdiff_t>(fake.journal().size()));
    // The test set the flag itself, so it also takes it back before the page is torn down.
    right().bInsideSwitchDevice = false;
}

TEST_F(DeviceChange, AComboClickDuringTheChangeOpensNoSecondDialog) {
    addHandsets(3);
    open();
    // The wrong PIN is there to bring up the PIN dialog, which gives the test a moment inside the
    // change at which to click.
    scriptOpens(*handsets[1], {kWrongPin, kAccepted});
    pinAnswers = {QString("4")};
    duringPin = [this] {
        duringPin = nullptr;
        page->DLVRight->cbCombo->setCurrentIndex(2);
        // Sent by hand, as a user's pick would send it, since setting the index does not.
        emit page->DLVRight->cbCombo->activated(2);
        // Puts the combo back on the handset whose change is still running.
        page->DLVRight->cbCombo->setCurrentIndex(1);
    };
    choose(1);
    EXPECT_EQ(changeDialogs, 1);
    EXPECT_EQ(position("Open Handset 3"), static_cast<std::ptrdiff_t>(fake.journal().size()));
    EXPECT_EQ(rows(), QStringList{"Owner2"});
}

}  // namespace
}  // namespace pellion::lists
