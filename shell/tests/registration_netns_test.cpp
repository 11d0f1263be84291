// Kalmora with the real plug-in and servers in a network namespace of this
// test's own, the handset simulator in another one behind a veth pair:
// nothing reaches the machine's real interfaces. A handset registered on
// the registration page with its PIN is the one whose phone book the
// directory page then opens. Needs root; skips without it.
#include <sched.h>
#include <unistd.h>

#include <QComboBox>
#include <QTest>
#include <QPushButton>

#include <cstring>
#include <fstream>
#include <optional>

#include "HandsetNamespaces.h"
#include "HostedHandsetFixture.h"
#include "platform/net.h"
#include "testsupport/OwnProcess.h"
#include "testsupport/Sandbox.h"

using namespace kalmoratest;

namespace {

constexpr const char* kMac = "00:01:3E:00:00:07";
constexpr const char* kPin = "502718";

class RegistrationInNamespace : public HostedHandsetTest {
protected:
    void SetUp() override {
        // It moves its process into a network namespace of its own.
        NV_FIXTURE_ALONE_IN_PROCESS();
        // Before any server thread or socket exists: they all live in here.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces and veth pairs";
        if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "cannot make a network namespace: " << std::strerror(errno);
        if (!netns::ip({"link", "set", "lo", "up"})) GTEST_SKIP() << "ip(8) does not work here";
        // The namespace's adapters are the test's own.
        machine_.emplace(platform::kMachineAdapters);
        HostedHandsetTest::SetUp();
    }
    void TearDown() override {
        HostedHandsetTest::TearDown();
        machine_.reset();
    }

    // The handset in its own namespace at 10.71.1.2, this test's end of the
    // pair at 10.71.1.1.
    void startHandset(netns::HandsetInNamespace& phone, handsetsim::HandsetConfig config) {
        const pid_t tid = phone.tid();
        ASSERT_NE(tid, 0);
        ASSERT_TRUE(netns::ip({"link", "add", "va1", "type", "veth", "peer", "name", "vb1", "netns", std::to_string(tid)}));
        ASSERT_TRUE(netns::ip({"addr", "add", "10.71.1.1/24", "brd", "+", "dev", "va1"}));
        ASSERT_TRUE(netns::ip({"link", "set", "va1", "up"}));
        ASSERT_TRUE(phone.start(std::move(config)));
    }

private:
    std::optional<platform::ScopedAdapterList> machine_;
};

handsetsim::HandsetConfig deskHandset() {
    handsetsim::HandsetConfig config;
    config.mac = kMac;
    config.friendlyName = "Desk";
    config.passwordActive = true;
    config.pin = kPin;
    config.phoneBook = testsupport::freshDir("handset") / "phonebook.txt";
    return config;
}

TEST_F(RegistrationInNamespace, ARegisteredHandsetsPhoneBookOpensInTheDirectoryPage) {
    handsetsim::HandsetConfig config = deskHandset();
    {
        std::ofstream book(config.phoneBook, std::ios::binary);
        book << "Index";
        for (const auto& name : config.columns) book << "\t" << name;
        book << "\n1\tEva\tLind\t+49 30 5555\t0\t\t0\t\t0\t0\t0\n"
             << "2\tOla\tNordin\t\t0\t+46 8 6666\t0\t\t0\t0\t1\n";
    }
    netns::HandsetInNamespace phone(1);
    startHandset(phone, config);
    if (HasFatalFailure()) return;

    startOnPage("Registration");
    auto* add = find<QPushButton>("cmdRegister");
    auto* registered = find<QTreeWidget>("lstRegisterDev");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->topLevelItemCount(), 0);
    pairingAnswers = {{kMac, kPin}};
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
    ASSERT_EQ(registered->topLevelItemCount(), 1);
    EXPECT_EQ(registered->topLevelItem(0)->text(0), "Desk");
    EXPECT_EQ(registered->topLevelItem(0)->text(1), kMac);
    EXPECT_EQ(phone.counters().logons, 1) << "the PIN was checked by the handset";

    showPage("Directories");
    QTreeWidget& entries = paneList("DLVRight");
    auto* handsets = find<QComboBox>("cbCombo", "DLVRight");
    ASSERT_NE(handsets, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return handsets->currentText() == "Desk" && entries.topLevelItemCount() == 2; }))
        << "shown: " << handsets->currentText().toStdString() << ", " << entries.topLevelItemCount() << " entries";
    EXPECT_EQ(column(entries, 0), (QStringList{"Lind", "Nordin"}));
    EXPECT_EQ(column(entries, 1), (QStringList{"", "!"})) << "the A-flag of the second entry";
    EXPECT_TRUE(answered.empty()) << answered.front().toStdString();
    ASSERT_TRUE(saveScreenshot("kalmora-registered-handset-directories"));
}

TEST_F(RegistrationInNamespace, ThreeWrongPinsBlockTheHandsetAndNothingIsRegistered) {
    netns::HandsetInNamespace phone(1);
    startHandset(phone, deskHandset());
    if (HasFatalFailure()) return;
    startOnPage("Registration");
    auto* add = find<QPushButton>("cmdRegister");
    ASSERT_NE(add, nullptr);
    pairingAnswers = {{kMac, "1111"}, {kMac, "2222"}, {kMac, "3333"}, {kMac, kPin}};
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(answered[0], answered[1]) << "a refused PIN";
    EXPECT_NE(answered[2], answered[0]) << "the blocked handset";
    EXPECT_EQ(phone.counters().refusedLogons, 3);
    EXPECT_EQ(phone.counters().logons, 0);
    EXPECT_EQ(find<QTreeWidget>("lstRegisterDev")->topLevelItemCount(), 0);

    // Nothing was registered: the directory page has no handset to open.
    showPage("Directories");
    auto* handsets = find<QComboBox>("cbCombo", "DLVRight");
    ASSERT_NE(handsets, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return find<QWidget>("lblNotLoaded", "DLVRight")->isVisibleTo(&window()); }));
    EXPECT_EQ(handsets->findText("Desk"), -1);
    EXPECT_EQ(paneList("DLVRight").topLevelItemCount(), 0);
}

}  // namespace
