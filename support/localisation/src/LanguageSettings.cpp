/*
 * Works out the code that picks the language column: the machine-wide registry value if it can be
 * used, otherwise one built from the system's default language. A missing key, a wrong type or a
 * value that is too long all lead to the fallback.
 */
#include "LanguageSettings.h"

#include <cstring>
#include <memory>

#include "platform/language.h"
#include "platform/registry.h"
#include "quorrel/Quorrel.h"

namespace glossor {

std::string fallbackLanguageCode() {
    std::string code = "KZV_" + std::to_string(GetSystemDefaultLangID());
    // Identifiers of five digits lose their last one: 12345 gives "KZV_1234". Header cells are cut
    // to the same eight characters before they are compared.
    if (code.size() > kMaxLanguageCode) code.resize(kMaxLanguageCode);
    return code;
}

std::optional<std::string> machineLanguageValue() {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Borealis", 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    // Closes the key on each return below.
    const std::unique_ptr<HKEY__, LONG (*)(HKEY)> key(opened, RegCloseKey);
    char value[kMaxLanguageCode + 1] = "";
    // Goes in as the buffer's capacity and comes back as the number of bytes stored.
    DWORD type = 0, size = sizeof value;
    if (RegQueryValueExA(key.get(), "Language", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // A registry text may be stored without its NUL, so the search for one stops at the stored
    // size.
    const std::size_t length = ::strnlen(value, size);
    if (length > kMaxLanguageCode) return std::nullopt;
    return std::string(value, length);
}

std::string readLanguageCode(int traceComponent) {
    CQuorrelAuto trace(traceComponent, "ReadLLSettings");
    std::optional<std::string> code = machineLanguageValue();
    if (!code) {
        code = fallbackLanguageCode();
        QuorrelInfo(traceComponent, 1, "ReadLLSettings, Using secondary language: %s", code->c_str());
    }
    QuorrelInfo(traceComponent, 2, "ReadLLSettings, Language read from registry: %s", code->c_str());
    return *code;
}

}  // namespace glossor
