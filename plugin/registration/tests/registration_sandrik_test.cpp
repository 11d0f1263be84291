// The registration page against the real discovery server and a simulated
// handset on this process's own loopback network: the log-in checks the
// PIN, the record is what the WLAN driver reads, and wrong PINs block.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "control/Dialogs.h"
#include "LoopbackNets.h"
#include "handsetsim/HandsetSimulator.h"
#include "phonesettings/PairingSettings.h"
#include "platform/modal.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "registration/PairingDialogs.h"
#include "registration/cp_pairing_wln.h"

namespace pellion::registration {
namespace {

// The spelling the stored record must have. SetUp gives the simulated handset the same address in
// lower case, so a registration here also has to match the two whatever their case.
constexpr const char* kMac = "00:01:3E:00:00:01";
constexpr const char* kPin = "918273";

// Stands in for the message boxes: each text is noted and answered with IDOK at once, so no test
// waits for a user.
class Recorder final : public DialogPresenter {
public:
    // Refers to the fixture's vector, which has to outlive the page that holds this presenter.
    std::vector<QString>& seen;
    explicit Recorder(std::vector<QString>& s) : seen(s) {}
    int messageBox(QWidget*, const QString& text, unsigned, const QString&) override {
        seen.push_back(text);
        return IDOK;
    }
    void showFailedEntries(QWidget*, UploadedEntryList&) override {}
    void showTransferResult(QWidget*, ABCommandResult) override {}
};

class RegistrationThroughSandrik : public testing::Test {
protected:
    void SetUp() override {
        // The server library is registered by a separate process. Any exit code but 0 is a fatal
        // failure, which ends SetUp here and keeps the test body from running.
        ASSERT_EQ(platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_SANDRIK_LIBRARY})),
                  0);
        auto config = nets.config(1, "00:01:3e:00:00:01");
        config.friendlyName = "Desk";
        config.passwordActive = true;
        config.pin = kPin;
        handset = std::make_unique<handsetsim::HandsetSimulator>(config);
        page = std::make_unique<cp_pairing_wln>(std::make_shared<Recorder>(messages), nullptr);
        page->load();
    }
    void TearDown() override {
        page.reset();
        handset.reset();
        // The pairing records go with the test, so that the next one in this
        // process registers the handset afresh.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Pairing");
    }

    // Types the PINs one after the other into the MAC dialog; cancels after.
    void registerWith(std::vector<std::string> pins) {
        // Held by shared pointer so that copies of the lambda advance one count. With one PIN
        // given, the first MAC dialog types it and a second one finds the count at 1 and cancels.
        auto next = std::make_shared<std::size_t>(0);
        platform::ModalCapture capture([&, next](QDialog& dialog) {
            if (auto* form = qobject_cast<dlgMACPWD*>(&dialog)) {
                ++macDialogs;
                if (*next >= pins.size()) {
                    form->CancelButton->click();
                    return int(QDialog::Rejected);
                }
                form->txtMac->setText(kMac);
                form->txtPIN->setText(QString::fromStdString(pins[(*next)++]));
                form->OKButton->click();
                return int(QDialog::Accepted);
            }
            // Other dialogs run their own event loop, which lets events arrive while they are
            // open.
            return dialog.exec();
        });
        page->cmdRegister_Click();
    }

    // Members are destroyed in reverse order, so the page goes before the messages, the handset
    // and the networks it works with.
    LoopbackNets nets;
    std::unique_ptr<handsetsim::HandsetSimulator> handset;
    std::vector<QString> messages;
    std::unique_ptr<cp_pairing_wln> page;
    int macDialogs = 0;
};

TEST_F(RegistrationThroughSandrik, TheRightPinRegistersTheHandsetForTheWlanDriver) {
    registerWith({kPin});
    // The streamed text is evaluated only when the expectation fails, that is when there is a
    // message, so front() is not called on an empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    ASSERT_EQ(page->lstRegisterDev->topLevelItemCount(), 1);
    // The name comes from the handset's configuration; nothing typed in the dialog contains it.
    EXPECT_EQ(page->lstRegisterDev->topLevelItem(0)->text(0), "Desk");
    std::vector<PairedDevice> devices;
    readPairedDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].mac, kMac);
    EXPECT_EQ(devices[0].pin, kPin);
    EXPECT_EQ(devices[0].friendlyName, u"Desk");
}

TEST_F(RegistrationThroughSandrik, ThreeWrongPinsBlockTheHandsetAndNothingIsStored) {
    // The right PIN stands fourth on purpose: if the page asked once more, the log-in would be
    // tried with it. Three dialogs and no record show that it was not.
    registerWith({"1111", "2222", "3333", kPin});
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], messages[1]) << "a refused PIN";
    EXPECT_NE(messages[2], messages[0]) << "the blocked message";
    EXPECT_EQ(macDialogs, 3) << "a blocked handset ends the registration";
    std::vector<PairedDevice> devices;
    readPairedDevices(devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(page->lstRegisterDev->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace pellion::registration
