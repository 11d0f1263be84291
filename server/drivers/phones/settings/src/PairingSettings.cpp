/*
 * Reads paired handsets and phone settings from the registry, and writes PINs and friendly names
 * back. For each list, readList collects the key names, then opens handset by handset, gets the
 * PIN through readPin and unprotect, and passes a plain-text PIN on to writeProtectedPin to be
 * stored again as a protected one. Friendly names go the other way, into the lists where
 * hasPairingKey finds the MAC. Registry errors end inside these functions: the caller sees a
 * missing record, an unchanged text, an empty PIN or false.
 */
#include "phonesettings/PairingSettings.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/TextConversion.h"
#include "core/WinRegistry.h"
#include "platform/dpapi.h"
#include "platform/system.h"

namespace {

namespace Reg = Win::Registry;

std::string upperCase(std::string text) {
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The PIN as the owner protected it; empty when it does not open here.
std::string unprotect(std::vector<BYTE>& blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    // On success the output buffer belongs to the caller and must go back through LocalFree; the
    // guard does so even if building the string throws.
    std::unique_ptr<BYTE, decltype(&LocalFree)> owned(out.pbData, &LocalFree);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

// Throws Reg::Error when the handset's key lacks a readable "PIN".
std::string readPin(const Reg::Key& key) {
    DWORD type = 0, size = 0;
    // With a null buffer the call only reports type and size, which decide how the value is read.
    key.get("PIN", &type, nullptr, &size);
    if (type == REG_SZ) return Reg::getTextValue(key, "PIN");
    if (type != REG_BINARY) throw Reg::Error(Reg::ValueHasInvalidType, key.path(), "PIN");
    std::vector<BYTE> blob(size);
    if (size > 0) key.get("PIN", &type, blob.data(), &size);
    // The second get updates size, so the blob is cut to the bytes really read.
    blob.resize(size);
    return unprotect(blob);
}

// Like readPin, throws Reg::Error when there is no "PIN", so readList skips such a handset.
bool pinIsPlainText(const Reg::Key& key) {
    DWORD type = 0, size = 0;
    key.get("PIN", &type, nullptr, &size);
    return type == REG_SZ;
}

void readList(const std::string& listPath, std::vector<PairedDevice>& devices) {
    std::vector<std::string> names;
    try {
        Reg::Key list(HKEY_CURRENT_USER, listPath, false, KEY_READ);
        // The names are copied out first, so the enumeration is over and the list key closed
        // before a handset's PIN is rewritten below.
        for (Reg::Key::SubkeyIter it(list); !it.atEnd(); ++it) names.push_back(it.name());
    } catch (const Reg::Error&) {
        return;  // no such list: no handsets from it
    }
    for (const auto& name : names) {
        // One unreadable key must not hide the handsets after it: the search
        // would take them for unpaired and remove their devices.
        bool plain = false;
        try {
            Reg::Key handset(HKEY_CURRENT_USER, listPath + "\\" + name, false, KEY_READ);
            PairedDevice device;
            device.mac = upperCase(name);
            plain = pinIsPlainText(handset);
            device.pin = readPin(handset);
            device.friendlyName = toWide(Reg::getTextValue(handset, "Friendly").c_str(), CP_ACP);
            // Comes last, after everything that can throw Reg::Error, so a skipped handset leaves
            // no half-filled record, and devices.back() below is this handset.
            devices.push_back(std::move(device));
        } catch (const Reg::Error&) {
            continue;
        }
        // A PIN an earlier version kept in the clear stays in the clear no
        // longer than its first reading.
        if (plain && !devices.back().pin.empty()) writeProtectedPin(listPath + "\\" + name, devices.back().pin);
    }
}

void writeFriendly(const std::string& listPath, const PairedDevice& device) {
    // Keeps a MAC that is not paired in this list from being touched. The open below uses the
    // upper-case MAC and still finds a key spelled in lower case, since registry key names ignore
    // case.
    if (!hasPairingKey(device.mac, listPath)) return;
    try {
        Reg::Key key(HKEY_CURRENT_USER, listPath + "\\" + device.mac, false, KEY_WRITE);
        const std::string text = toNarrow(device.friendlyName.c_str(), CP_ACP);
        // REG_SZ data includes the terminating NUL: "Phone" is stored as 6 bytes.
        key.set("Friendly", REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    } catch (const Reg::Error&) {
    }
}

void readText(HKEY root, const std::string& path, const std::string& valueName, std::string& text) {
    try {
        Reg::Key key(root, path, false, KEY_READ);
        // If the read throws, the assignment does not happen and the caller's text keeps its
        // default.
        text = Reg::getTextValue(key, valueName);
    } catch (const Reg::Error&) {
    }
}

}  // namespace

// Appends without clearing or merging: a MAC in both lists gives two records, the Private one
// first.
void readPairedDevices(std::vector<PairedDevice>& devices) {
    readList(kPrivateWlanDevicesKey, devices);
    readList(kCorporateWlanDevicesKey, devices);
}

// Only the key names are upper-cased, so the MAC must be passed in upper case. A list that cannot
// be opened counts as not holding it.
bool hasPairingKey(const std::string& mac, const std::string& listKeyPath) {
    try {
        Reg::Key list(HKEY_CURRENT_USER, listKeyPath, false, KEY_READ);
        for (Reg::Key::SubkeyIter it(list); !it.atEnd(); ++it)
            if (upperCase(it.name()) == mac) return true;
    } catch (const Reg::Error&) {
    }
    return false;
}

void writeFriendlyNames(const std::vector<PairedDevice>& devices) {
    for (const auto& device : devices) {
        writeFriendly(kPrivateWlanDevicesKey, device);
        writeFriendly(kCorporateWlanDevicesKey, device);
    }
}

void readTransferFilePath(std::string& path) { readText(HKEY_CURRENT_USER, kTransferFileKey, "TransferFile", path); }

void readComPort(std::string& port) { readText(HKEY_CURRENT_USER, kComPortKey, "ComPort", port); }

// Read from HKEY_LOCAL_MACHINE, so it applies to the whole PC, unlike the per-user settings above.
void readSerialPortOutputDelay(std::string& delay) {
    try {
        Reg::Key probe(HKEY_LOCAL_MACHINE, kKtl500DriverKey, false, KEY_READ);
    } catch (const Reg::Error&) {
        return;
    }
    readText(HKEY_LOCAL_MACHINE, kKtl500DriverKey, "SerialPortOutputDelay", delay);
}

// Does not convert a plain PIN to the protected form, as readList does.
std::string readPinValue(const std::string& handsetKeyPath) {
    try {
        Reg::Key key(HKEY_CURRENT_USER, handsetKeyPath, false, KEY_READ);
        return readPin(key);
    } catch (const Reg::Error&) {
        return {};
    }
}

bool writeProtectedPin(const std::string& handsetKeyPath, const std::string& pin) {
    // A copy, because DATA_BLOB wants a non-const pointer.
    std::vector<BYTE> bytes(pin.begin(), pin.end());
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    std::unique_ptr<BYTE, decltype(&LocalFree)> owned(out.pbData, &LocalFree);
    try {
        // Opened only after the protection succeeded, so a failure there leaves the stored PIN as
        // it was. The flag true creates a missing key.
        Reg::Key key(HKEY_CURRENT_USER, handsetKeyPath, true, KEY_WRITE);
        key.set("PIN", REG_BINARY, out.pbData, out.cbData);
        return true;
    } catch (const Reg::Error&) {
        return false;
    }
}
