/*
 * Checks the pairing settings against real registry keys, which setText, setBinary and pair lay
 * out as the registration page would. Each test switches to its own registry before it touches a
 * key, because the expected device counts and positions hold only if no other handsets are listed.
 * Most then read through paired() or a single reader; the friendly-name test writes through the
 * settings code and looks at the raw values.
 */
#include <gtest/gtest.h>

#include "core/WinRegistry.h"
#include "phonesettings/PairingSettings.h"
#include "testsupport/Sandbox.h"

namespace {

namespace Reg = Win::Registry;

void setText(const std::string& path, const std::string& name, const std::string& text) {
    Reg::Key key(HKEY_CURRENT_USER, path, true, KEY_WRITE);
    key.set(name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

void setBinary(const std::string& path, const std::string& name, const std::string& bytes) {
    Reg::Key key(HKEY_CURRENT_USER, path, true, KEY_WRITE);
    key.set(name, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

std::string handsetKey(const char* list, const std::string& mac) { return std::string(list) + "\\" + mac; }

// A failed ASSERT_TRUE leaves only this helper, not the calling test. The "protected" value plays
// no part in the results, since readPairedDevices takes only "PIN" and "Friendly".
void pair(const char* list, const std::string& mac, const std::string& pin, const std::string& friendly) {
    ASSERT_TRUE(writeProtectedPin(handsetKey(list, mac), pin));
    setText(handsetKey(list, mac), "Friendly", friendly);
    setText(handsetKey(list, mac), "protected", pin.empty() ? "0" : "1");
}

std::vector<PairedDevice> paired() {
    std::vector<PairedDevice> devices;
    readPairedDevices(devices);
    return devices;
}

TEST(PairingSettings, NoPairingKeyGivesNothingAndLeavesTextsAlone) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    EXPECT_TRUE(paired().empty());
    std::string path;
    // Starts from an empty text, while port and delay below start from a value, to show that a
    // failed read neither fills nor clears.
    readTransferFilePath(path);
    EXPECT_EQ(path, "");
    std::string port = "COM9";
    readComPort(port);
    EXPECT_EQ(port, "COM9");
    std::string delay = "7";
    readSerialPortOutputDelay(delay);
    EXPECT_EQ(delay, "7");
}

TEST(PairingSettings, ProtectedAndPlainPinsPrivateListFirstMacUpperCase) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    // The Corporate handset is stored first, yet must come second in the result: the order is by
    // list, not by time of pairing.
    pair(kCorporateWlanDevicesKey, "00:01:3E:00:00:02", "4321", "Desk");
    // Lower-case "3e" in the key name must come back as "3E". The bytes c3 bc are the UTF-8 form
    // of the u-umlaut expected below.
    pair(kPrivateWlanDevicesKey, "00:01:3e:00:00:01", "1234", "M\xc3\xbcller");
    // setText writes REG_SZ, which sends this PIN down the plain-text path; reading it also stores
    // it again in protected form.
    setText(handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:03"), "PIN", "0815");  // an earlier version's
    setText(handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:03"), "Friendly", "Old");

    const auto devices = paired();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].mac, "00:01:3E:00:00:01");
    EXPECT_EQ(devices[0].pin, "1234");
    EXPECT_EQ(devices[0].friendlyName, u"M\u00fcller");
    EXPECT_EQ(devices[1].mac, "00:01:3E:00:00:02");
    EXPECT_EQ(devices[1].pin, "4321");
    EXPECT_EQ(devices[2].pin, "0815");
    EXPECT_TRUE(hasPairingKey("00:01:3E:00:00:01", kPrivateWlanDevicesKey));
    EXPECT_FALSE(hasPairingKey("00:01:3E:00:00:01", kCorporateWlanDevicesKey));
}

TEST(PairingSettings, PinThatDoesNotOpenCountsAsNoPin) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    // These bytes are no DPAPI blob, so CryptUnprotectData fails. That gives an empty PIN and not
    // a Reg::Error, which is why the handset stays in the list.
    setBinary(handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:01"), "PIN", "another user's blob....");
    setText(handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:01"), "Friendly", "Copied");
    const auto devices = paired();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].pin, "");
    EXPECT_EQ(devices[0].friendlyName, u"Copied");
}

// Three bad keys stand between two good ones, each failing at another step: 02 at "Friendly" after
// its PIN was read, 03 at the missing "PIN", 04 at the PIN's type. Five keys therefore give two
// devices, and "Last" proves that the loop went on.
TEST(PairingSettings, MalformedKeyIsSkippedWithoutHidingTheHandsetsAfterIt) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    pair(kCorporateWlanDevicesKey, "00:01:3E:00:00:01", "1", "First");
    ASSERT_TRUE(writeProtectedPin(handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:02"), "2"));  // no Friendly
    setText(handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:03"), "Friendly", "No PIN");
    {
        Reg::Key key(HKEY_CURRENT_USER, handsetKey(kCorporateWlanDevicesKey, "00:01:3E:00:00:04"), true, KEY_WRITE);
        const DWORD number = 5;
        key.set("PIN", REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);  // neither form
        // Five characters and the NUL; the name is valid, so only the PIN's type can make this
        // handset fail.
        key.set("Friendly", REG_SZ, reinterpret_cast<const BYTE*>("Dword"), 6);
    }
    pair(kCorporateWlanDevicesKey, "00:01:3E:00:00:05", "5", "Last");
    const auto devices = paired();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].friendlyName, u"First");
    EXPECT_EQ(devices[1].friendlyName, u"Last");
    EXPECT_EQ(devices[1].pin, "5");
}

TEST(PairingSettings, FriendlyNamesAreWrittenToEveryListHoldingTheMac) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    // The same handset in both lists, here in lower case, so that the upper-case MAC of the record
    // has to match both spellings.
    pair(kPrivateWlanDevicesKey, "00:01:3e:00:00:01", "1", "Old");
    pair(kCorporateWlanDevicesKey, "00:01:3E:00:00:01", "1", "Old");
    // The PINs stay empty because only MAC and friendly name are used. The second MAC is in
    // neither list and must not get a key, as the last two checks confirm.
    writeFriendlyNames({{"00:01:3E:00:00:01", "", u"Phone"}, {"00:01:3E:00:00:09", "", u"Nowhere"}});
    for (const char* list : {kPrivateWlanDevicesKey, kCorporateWlanDevicesKey}) {
        const std::string path = handsetKey(list, list == kPrivateWlanDevicesKey ? "00:01:3e:00:00:01" : "00:01:3E:00:00:01");
        Reg::Key key(HKEY_CURRENT_USER, path, false, KEY_READ);
        DWORD type = 0, size = 0;
        key.get("Friendly", &type, nullptr, &size);
        EXPECT_EQ(size, 6u) << "five characters and the NUL";
        EXPECT_EQ(Reg::getTextValue(key, "Friendly"), "Phone");
    }
    EXPECT_FALSE(hasPairingKey("00:01:3E:00:00:09", kPrivateWlanDevicesKey));
    EXPECT_FALSE(hasPairingKey("00:01:3E:00:00:09", kCorporateWlanDevicesKey));
}

TEST(PairingSettings, PhoneFamilySettings) {
    testsupport::useOwnRegistry();  // the test lists whole keys
    setText(kTransferFileKey, "TransferFile", "/tmp/ktl.csv");
    setText(kComPortKey, "ComPort", "COM3");
    std::string path, port, delay = "unchanged";
    readTransferFilePath(path);
    readComPort(port);
    // The driver's key does not exist yet, so the text must survive this call; the same call after
    // the key is written replaces it.
    readSerialPortOutputDelay(delay);
    EXPECT_EQ(path, "/tmp/ktl.csv");
    EXPECT_EQ(port, "COM3");
    EXPECT_EQ(delay, "unchanged");
    {
        Reg::Key key(HKEY_LOCAL_MACHINE, kKtl500DriverKey, true, KEY_WRITE);
        // Size 3 is the two digits and the NUL.
        key.set("SerialPortOutputDelay", REG_SZ, reinterpret_cast<const BYTE*>("20"), 3);
    }
    readSerialPortOutputDelay(delay);
    EXPECT_EQ(delay, "20");
}

}  // namespace
