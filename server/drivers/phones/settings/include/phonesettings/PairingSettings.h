// The phones the user paired with this PC, as the registration page keeps
// them in the current user's registry, and the settings of the other phone
// families. The drivers only read them, except a handset's friendly name.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kPrivateWlanDevicesKey = "Software\\Norvane\\Borealis\\Pairing\\Private WLAN Devices";
inline constexpr const char* kCorporateWlanDevicesKey = "Software\\Norvane\\Borealis\\Pairing\\Corporate WLAN Devices";
inline constexpr const char* kTransferFileKey = "Software\\Norvane\\Borealis\\Pairing\\KTL 410/420";
inline constexpr const char* kComPortKey = "Software\\Norvane\\Borealis\\Pairing\\KTL 500";
inline constexpr const char* kKtl500DriverKey = "Software\\Norvane\\Borealis\\TOVUdrivers\\ktl500";

struct PairedDevice {
    std::string mac;  // upper case
    std::string pin;  // empty when none is stored or it cannot be read back
    std::u16string friendlyName;
};

// The handsets of the Private list, then of the Corporate list. A handset
// key that cannot be read (no "Friendly" value...) is skipped; the others
// of its list are still read.
void readPairedDevices(std::vector<PairedDevice>& devices);

// Whether the list holds a key whose upper-cased name is the MAC.
bool hasPairingKey(const std::string& mac, const std::string& listKeyPath);

// Writes each record's friendly name into every list that holds its MAC;
// registry errors are ignored.
void writeFriendlyNames(const std::vector<PairedDevice>& devices);

// Each replaces the text by its setting, or leaves it as it is when the
// setting cannot be read.
void readTransferFilePath(std::string& path);
void readComPort(std::string& port);
void readSerialPortOutputDelay(std::string& delay);

// The stored "PIN" value as text: a binary value is unprotected for the
// current user (one that does not open counts as no PIN), a text value is
// a plain PIN of an earlier version. Used by the registration page too.
std::string readPinValue(const std::string& handsetKeyPath);
// Stores the PIN protected for the current user (binary "PIN").
bool writeProtectedPin(const std::string& handsetKeyPath, const std::string& pin);
