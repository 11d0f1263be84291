// What the benchmarks that drive the real address-book server against a
// simulated handset set up alike: a sandbox of their own for the settings
// and data folders, and the pairing record of the handset.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dpapi.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace benchsupport {

// A fresh folder for the registry, data and config folders, so that a run
// never reads or writes the user's own; the diagnostic lines are off.
inline std::filesystem::path makeSandbox() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "norvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    for (const char* name : {"NORVANE_REGISTRY_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const fs::path dir = fs::path(pattern) / name;
        fs::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    }
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 0);
    return pattern;
}

inline void setText(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// The handset's pairing record as the registration page writes it: the PIN
// protected for the user.
inline void pairHandset(const char* mac, const char* pinText) {
    const std::string path = std::string("Software\\Norvane\\Borealis\\Pairing\\Corporate WLAN Devices\\") + mac;
    std::string pin = pinText;
    DATA_BLOB in{static_cast<DWORD>(pin.size()), reinterpret_cast<BYTE*>(pin.data())};
    DATA_BLOB out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) std::abort();
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExA(key, "PIN", 0, REG_BINARY, out.pbData, out.cbData);
    RegCloseKey(key);
    setText(HKEY_CURRENT_USER, path, "Friendly", "Bench phone");
    LocalFree(out.pbData);
}

}  // namespace benchsupport
