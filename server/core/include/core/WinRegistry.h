// Registry access for the drivers: every failure becomes one exception
// whose text says which key, which value and why.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace Win::Registry {

enum ErrorCode {
    KeyDeletionFailed = 60007,
    SettingValueFailed = 60008,
    GettingValueFailed = 60009,
    DeletingValueFailed = 60010,
    GettingDwordValueFailed = 60011,
    GettingTextValueFailed = 60012,
    OpeningKeyFailed = 60013,
    SubkeyIteratorError = 60014,
    ValueIteratorError = 60015,
    ValueDoesNotExist = 60016,
    ValueHasInvalidType = 60017,
};

// The reason text of a code ("Opening key failed." ...).
const char* reasonText(ErrorCode code);

class Error : public std::exception {
public:
    // valueName empty: the operation concerns no value; systemError 0: the
    // operation passes no system error code.
    Error(ErrorCode code, std::string path, std::string valueName = {}, DWORD systemError = 0);
    const char* what() const noexcept override { return text_.c_str(); }
    ErrorCode code() const { return code_; }
    const std::string& path() const { return path_; }
    const std::string& valueName() const { return valueName_; }
    DWORD systemError() const { return systemError_; }

private:
    ErrorCode code_;
    std::string path_;
    std::string valueName_;
    DWORD systemError_;
    std::string text_;
};

// An open key; closed when destroyed.
class Key {
public:
    // With create, makes the key (or opens it when present); without it,
    // opens an existing key. Throws Error 60013.
    Key(HKEY root, const std::string& path, bool create, REGSAM access);
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Reads a value as RegQueryValueExA does (a null data pointer asks for
    // the size only). Throws Error 60009 with the system's error code.
    void get(const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) const;
    // Writes a value. Throws Error 60008.
    void set(const std::string& valueName, DWORD type, const BYTE* data, DWORD size);

    HKEY handle() const { return handle_; }
    const std::string& path() const { return path_; }

    // The direct subkeys of a key, in the registry's order, as they were
    // when the iteration began: the names are read at once, each into a
    // buffer as large as it needs, so a subkey added or removed meanwhile
    // neither breaks the iteration nor repeats or hides another name.
    // Throws Error 60014.
    class SubkeyIter {
    public:
        explicit SubkeyIter(const Key& key);
        bool atEnd() const { return index_ >= subkeys_.size(); }
        // The current subkey's name.
        const std::string& name() const { return subkeys_[index_].name; }
        const FILETIME& lastWriteTime() const { return subkeys_[index_].lastWrite; }
        SubkeyIter& operator++();

    private:
        struct Subkey {
            std::string name;
            FILETIME lastWrite{};
        };

        std::vector<Subkey> subkeys_;
        std::size_t index_ = 0;
    };

private:
    HKEY handle_ = nullptr;
    std::string path_;
};

// A REG_SZ value as narrow text, up to its first NUL and never past its
// stored size. Throws Error 60012 when the value is missing or of another
// type, Error 60009 when it cannot be read.
std::string getTextValue(const Key& key, const std::string& valueName);

}  // namespace Win::Registry
