// The KTL 410/420 driver through the driver framework: the device's life
// with the pairing value, and the commands' states.
#include <gtest/gtest.h>

#include "KtlFixture.h"
#include "ktl410/TransferCsv.h"

namespace ktltest {
namespace {

// One KtlPhone goes through a series of searches while the pairing value changes between them. A
// search finishes without an error even when it finds no device, so the id list has to be checked
// after each one. The id saved in firstId tells a kept device from a replaced one.
TEST(KtlDeviceTest, DeviceFollowsThePairingValue) {
    const auto folder = testsupport::freshDir("pairing");
    KtlPhone phone;
    // Not paired at all, then an empty value: no device.
    EXPECT_EQ(finished(), phone.search());
    EXPECT_TRUE(phone.ids().empty());
    pairTransferFile("");
    EXPECT_EQ(finished(), phone.search());
    EXPECT_TRUE(phone.ids().empty());

    const std::string first = (folder / "a.csv").string();
    pairTransferFile(first);
    EXPECT_EQ(finished(), phone.search());
    ASSERT_EQ(1u, phone.ids().size());
    const int firstId = phone.ids().front();
    auto device = phone.driver().findDevice(firstId);
    EXPECT_EQ(u"410/420", device->name());
    // The uid is the paired path exactly as it was set, which is why a change of case further down
    // counts as a new device.
    EXPECT_EQ(first, device->uid());
    EXPECT_EQ(ProviderClosed, device->state());

    // The same path keeps the device, and an open one stays open.
    EXPECT_EQ(finished(), run(device->open(firstId)));
    EXPECT_EQ(finished(), phone.search());
    EXPECT_EQ(std::vector<int>{firstId}, phone.ids());
    EXPECT_EQ(ProviderOpened, device->state());

    // Another path, even one differing only in case, is another device.
    const std::string second = (folder / "A.csv").string();
    pairTransferFile(second);
    EXPECT_EQ(finished(), phone.search());
    ASSERT_EQ(1u, phone.ids().size());
    EXPECT_NE(firstId, phone.ids().front());
    EXPECT_FALSE(phone.driver().hasDevice(firstId));
    EXPECT_EQ(second, phone.driver().findDevice(phone.ids().front())->uid());
    // The new device starts closed although the one it replaces was open: no state passes from one
    // path to the next.
    EXPECT_EQ(ProviderClosed, phone.driver().findDevice(phone.ids().front())->state());

    pairTransferFile("");
    EXPECT_EQ(finished(), phone.search());
    EXPECT_TRUE(phone.ids().empty());
}

TEST(KtlDeviceTest, PairedPathCheck) {
    struct Case {
        const char* path;
        bool valid;
    };
    // A component may not end in a dot or a blank, wherever it stands in the path, yet "." and
    // ".." pass and "..." does not. A colon passes only after a drive letter at the very start, so
    // "C:\\Phone" is valid and "/home/C:/book.csv" is not. Doubled slashes and blanks inside a
    // name are accepted.
    const Case cases[] = {
        {"/home/user/phonebook.csv", true},
        {"/home/user//phonebook.csv", true},
        {"C:\\Phone\\book.csv", true},
        {"c:/Phone/book.csv", true},
        {"relative/./../book.csv", true},
        {"/home/user/my book.csv", true},
        {"/home/user/book.csv.", false},
        {"/home/user/book.csv ", false},
        {"/home/user /book.csv", false},
        {"/home/us<er/book.csv", false},
        {"/home/us>er/book.csv", false},
        {"/home/us:er/book.csv", false},
        {"/home/C:/book.csv", false},
        {"/home/us\"er/book.csv", false},
        {"/home/us|er/book.csv", false},
        {"/home/.../book.csv", false},
    };
    for (const auto& c : cases) {
        // Reset for each path, as only a thrown PathError turns it false.
        bool valid = true;
        try {
            ktl::checkPairedPath(c.path);
        } catch (const ktl::PathError&) {
            valid = false;
        }
        EXPECT_EQ(c.valid, valid) << c.path;
    }

    // Through the device: the refresh fails with 1414 and the device is not
    // available; a good path later makes it available again.
    KtlPhone phone;
    pairTransferFile("/tmp/bad|name.csv");
    // The bad path does not fail the search: the device is still listed, and its state carries the
    // problem.
    EXPECT_EQ(finished(), phone.search());
    ASSERT_EQ(1u, phone.ids().size());
    auto device = phone.driver().findDevice(phone.ids().front());
    EXPECT_EQ(ProviderNotAvail, device->state());
    EXPECT_EQ(failed(1414), run(device->refreshState()));
    // Commands report the state they were refused in, 1420, and not the path error that led to it.
    EXPECT_EQ(failed(1420), run(device->open(device->id())));
    EXPECT_EQ(failed(1420), run(device->download(device->id())));
}

TEST(KtlDeviceTest, CommandsOutsideTheirStatesFailWith1420) {
    const auto file = testsupport::freshDir("states") / "book.csv";
    KtlPhone phone;
    pairTransferFile(file.string());
    ASSERT_EQ(finished(), phone.search());
    auto device = phone.driver().findDevice(phone.ids().front());
    const int id = device->id();
    EXPECT_EQ(failed(1420), run(device->download(id)));
    EXPECT_EQ(failed(1420), run(device->upload(id)));
    EXPECT_EQ(finished(), run(device->open(id)));
    // Opening an open device finishes too, and must not add the fields a second time, or the count
    // below would exceed 14.
    EXPECT_EQ(finished(), run(device->open(id)));
    // The schema: the 13 columns and "Index", registered once.
    EXPECT_EQ(14, device->data().schema().count());
    EXPECT_TRUE(device->data().schema().hasField("VoiceDial"));
    EXPECT_EQ(24, device->data().schema().types().get("any").maxLength());
    EXPECT_EQ(finished(), run(device->close(id)));
    EXPECT_EQ(ProviderClosed, device->state());
    EXPECT_EQ(failed(1420), run(device->download(id)));
    // The state is set by hand, so no search has to be caught while it runs.
    device->setState(ProviderSearching);
    EXPECT_EQ(failed(1420), run(device->open(id)));
    EXPECT_EQ(failed(1420), run(device->close(id)));
    // Neither opening and closing nor the refused commands may create the file.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ktltest
