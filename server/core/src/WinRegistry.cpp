/*
 * Wraps Windows registry keys: opening or creating, reading and writing values, and listing
 * subkeys. A key closes its handle when destroyed, and failed calls become an Error whose text is
 * composed once, at construction. Subkeys are read into a list up front, so walking them makes no
 * further registry calls and does not see later changes.
 */
#include "core/WinRegistry.h"

#include <cstring>

#include "platform/system.h"

namespace Win::Registry {
namespace {

std::string composeText(ErrorCode code, const std::string& path, const std::string& valueName, DWORD systemError) {
    std::string text = "An error was encountered while handling Windows registry.\n";
    text += "Registry key path = '" + path + "'";
    if (!valueName.empty()) text += "\nRegistry value name = '" + valueName + "'";
    text += "\nReason " + std::to_string(static_cast<int>(code)) + " : " + reasonText(code);
    if (systemError != 0) {
        char* message = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
        // through the buffer argument, hence the cast of &message. Inserts are ignored because no
        // arguments are passed for them.
        DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, systemError, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPSTR>(&message), 0, nullptr);
        text += "\nSystem message : ";
        // A code without a system text leaves n at 0 and the message line blank.
        if (n && message) text.append(message, n);
        // The buffer came from the system and must go back through LocalFree, which accepts null.
        LocalFree(message);
    }
    return text;
}

}  // namespace

const char* reasonText(ErrorCode code) {
    switch (code) {
        case KeyDeletionFailed: return "Key deletion failed.";
        case SettingValueFailed: return "Setting value failed.";
        case GettingValueFailed: return "Getting value failed.";
        case DeletingValueFailed: return "Deleting value failed.";
        case GettingDwordValueFailed: return "Getting DWORD value failed.";
        case GettingTextValueFailed: return "Getting text value failed.";
        case OpeningKeyFailed: return "Opening key failed.";
        case SubkeyIteratorError: return "Subkey iterator error.";
        case ValueIteratorError: return "Value iterator error.";
        case ValueDoesNotExist: return "Value does not exist.";
        case ValueHasInvalidType: return "Value has invalid type.";
    }
    // Empty and not null, because composeText appends the result to a string.
    return "";
}

// The text is built from the members, as the parameters have been moved from by then. Members are
// initialised in the order of their declaration, so text_ must stay declared after the other four.
Error::Error(ErrorCode code, std::string path, std::string valueName, DWORD systemError)
    : code_(code),
      path_(std::move(path)),
      valueName_(std::move(valueName)),
      systemError_(systemError),
      text_(composeText(code_, path_, valueName_, systemError_)) {}

// With create set, an existing key is opened and a missing one is made. A failure throws from the
// constructor, so a Key that exists has an open handle.
Key::Key(HKEY root, const std::string& path, bool create, REGSAM access) : path_(path) {
    LONG rc = create ? RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                       &handle_, nullptr)
                     : RegOpenKeyExA(root, path.c_str(), 0, access, &handle_);
    if (rc != ERROR_SUCCESS) throw Error(OpeningKeyFailed, path_);
}

Key::~Key() {
    if (handle_) RegCloseKey(handle_);
}

// On entry size holds the buffer's capacity in bytes, on return the bytes of the value. A buffer
// that is too small throws like any other failure.
void Key::get(const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) const {
    LONG rc = RegQueryValueExA(handle_, valueName.c_str(), nullptr, type, data, size);
    if (rc != ERROR_SUCCESS) throw Error(GettingValueFailed, path_, valueName, static_cast<DWORD>(rc));
}

void Key::set(const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
    if (RegSetValueExA(handle_, valueName.c_str(), 0, type, data, size) != ERROR_SUCCESS)
        throw Error(SettingValueFailed, path_, valueName);
}

Key::SubkeyIter::SubkeyIter(const Key& key) {
    DWORD count = 0, longestName = 0;
    if (RegQueryInfoKeyA(key.handle(), nullptr, nullptr, nullptr, &count, &longestName, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        throw Error(SubkeyIteratorError, key.path());
    subkeys_.reserve(count);
    // The reported length leaves out the terminating NUL, hence the extra place.
    std::vector<char> name(longestName + 1);
    // The index moves on only after a name is stored, so a retry with a larger buffer asks for the
    // same subkey again.
    for (DWORD index = 0;;) {
        // The call overwrites this with the name's length, so the capacity has to be set anew on
        // each pass.
        DWORD nameSize = static_cast<DWORD>(name.size());
        Subkey subkey;
        LONG rc = RegEnumKeyExA(key.handle(), index, name.data(), &nameSize, nullptr, nullptr, nullptr,
                                &subkey.lastWrite);
        // The key itself went away meanwhile: it has no subkeys left.
        if (rc == ERROR_NO_MORE_ITEMS || rc == ERROR_KEY_DELETED) return;
        // A reported length of 8 gives a buffer of 9, which then grows to 19, 39 and so on until
        // the name fits.
        if (rc == ERROR_MORE_DATA) {
            // A longer name than the key reported: a subkey came in meanwhile.
            name.resize(name.size() * 2 + 1);
            continue;
        }
        if (rc != ERROR_SUCCESS) throw Error(SubkeyIteratorError, key.path());
        // On success nameSize is the length without the NUL.
        subkey.name.assign(name.data(), nameSize);
        subkeys_.push_back(std::move(subkey));
        ++index;
    }
}

Key::SubkeyIter& Key::SubkeyIter::operator++() {
    // Stepping on at the end changes nothing, so the index cannot run past the list.
    if (!atEnd()) ++index_;
    return *this;
}

std::string getTextValue(const Key& key, const std::string& valueName) {
    DWORD type = 0, size = 0;
    // Without a data buffer this call fetches just the type and size; a missing value and one that
    // is not REG_SZ give the same error.
    if (RegQueryValueExA(key.handle(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        throw Error(GettingTextValueFailed, key.path(), valueName);
    // A value may hold no bytes at all, not even a NUL; there is nothing to read then.
    if (size == 0) return {};
    std::vector<char> buffer(size);
    // Sets size again to the bytes really read. If the value has outgrown the buffer meanwhile,
    // this throws GettingValueFailed.
    key.get(valueName, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // A stored text need not end with a NUL: never read past its size.
    return std::string(buffer.data(), ::strnlen(buffer.data(), size));
}

}  // namespace Win::Registry
