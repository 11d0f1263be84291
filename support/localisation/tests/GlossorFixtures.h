// Translation files and settings for the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "testsupport/Sandbox.h"

// Writes a translation file (its lines joined as given) into a fresh folder.
inline std::filesystem::path writeTranslationFile(const std::string& content,
                                                  const std::string& name = "kalmora.utx") {
    const auto dir = testsupport::freshDir("translations");
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir;
}

// The machine-wide value that names the language column.
inline void setMachineLanguage(const std::string& value, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\borealis", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                    nullptr);
    RegSetValueExA(key, "Language", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

inline void setLocale(const char* lang) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", lang, 1);
}

inline std::u16string u16(const std::filesystem::path& path) { return path.u16string(); }
