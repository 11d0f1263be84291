// reg: reads and sets the registry from the command line.
//
//   reg query  KEY [/v NAME | /ve] [/s]
//   reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   reg delete KEY [/v NAME | /ve | /va] [/f]
//   reg export KEY FILE [/y]
//   reg import FILE
//   reg save   HKCU|HKLM FILE
//
// KEY is HKCU\..., HKLM\... or HKCR\... (or the long root names). TYPE is
// REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD or REG_BINARY (DATA in hex
// digits). The exit code is 0 on success and 1 on failure.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

#include "platform/registry_files.h"
#include "reg_text.h"

using namespace regtool;

namespace {

// What the switches of one call ask for, with the defaults that hold when a switch is absent. The
// type is kept as text, and dataOf checks it when a value is written, so a misspelt type does not
// stop the parsing.
struct Options {
    std::vector<std::string> positional;
    // Three states: not set means no value was named, an empty string means the default value,
    // other text means that value. The commands test whether it is set before they look at the
    // text.
    std::optional<std::string> valueName;  // "" for /ve
    bool allValues = false, recursive = false;
    std::string type = "REG_SZ", data;
};

// Fills o from the arguments after the command, in whatever order they come. The one failure is a
// switch at the end that lacks its argument. When /v and /ve both appear, the later one wins.
bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so "/d /f" stores
        // "/f" as the data instead of reading it as a switch.
        auto next = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        if (a == "/v" || a == "-v") {
            std::string name;
            if (!next(name)) return false;
            o.valueName = name;
        } else if (a == "/ve" || a == "-ve") {
            o.valueName = "";
        } else if (a == "/va" || a == "-va") {
            o.allValues = true;
        } else if (a == "/s" || a == "-s") {
            o.recursive = true;
        } else if (a == "/t" || a == "-t") {
            if (!next(o.type)) return false;
        } else if (a == "/d" || a == "-d") {
            if (!next(o.data)) return false;
        } else if (a == "/f" || a == "-f" || a == "/y" || a == "-y") {
            // no questions are asked anyway
        } else {
            // Unknown words are not rejected as bad switches: an absolute file name such as
            // /tmp/a.reg starts with the same slash and has to arrive here.
            o.positional.push_back(a);
        }
    }
    return true;
}

// Returns the exit code as well as printing, so that callers can report and leave in one
// statement.
int fail(const std::string& message) {
    std::cerr << "reg: " << message << "\n";
    return 1;
}

using Key = platform::UniqueKey;

// The default also covers types not listed here, so REG_NONE in the output does not prove that the
// stored type is that one.
const char* typeName(DWORD type) {
    switch (type) {
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        default: return "REG_NONE";
    }
}

void printValue(const std::string& name, DWORD type, const std::string& data) {
    std::cout << "    " << (name.empty() ? "(Default)" : name) << "    " << typeName(type) << "    ";
    // Strings are stored with their closing NUL (see dataOf), which must not reach the terminal.
    // Without a NUL, find gives npos and the whole data is printed.
    if ((type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::cout << data.substr(0, data.find('\0'));
    } else if (type == REG_DWORD && data.size() == 4) {
        // Copied out rather than read through a cast pointer, because the string's bytes need not
        // be aligned for a DWORD. The stream is set back to decimal afterwards, as std::hex would
        // stay in force for later numbers.
        DWORD v;
        std::memcpy(&v, data.data(), 4);
        std::cout << "0x" << std::hex << v << std::dec;
    } else {
        // Raw bytes, two digits each: 0x1A gives 1 and then A. This also serves a REG_DWORD whose
        // size is not 4. The unsigned type matters, since a signed byte from 0x80 up would give a
        // negative index.
        for (unsigned char c : data) {
            const char* digits = "0123456789ABCDEF";
            std::cout << digits[c >> 4] << digits[c & 15];
        }
    }
    std::cout << "\n";
}

// Prints one key, its chosen values and then its subkeys, calling itself for each subkey under /s.
// The contents are read in full before the key's name is printed, so a key that cannot be read
// prints nothing but the error.
int query(const KeyName& name, const Options& o) {
    Key key;
    KeyContents contents;
    LONG rc = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_READ, key.out());
    if (rc == ERROR_FILE_NOT_FOUND) return fail("the key " + name.full() + " was not found");
    // Reading is tried only after a successful open, and both kinds of failure then share the
    // message below.
    if (rc == ERROR_SUCCESS) rc = readKey(key, contents);
    if (rc != ERROR_SUCCESS) return fail("cannot read " + name.full() + ": " + failureText(rc));
    std::cout << name.full() << "\n";
    for (const auto& [value, typed] : contents.values) {
        if (o.valueName && *o.valueName != value) continue;
        printValue(value, typed.first, typed.second);
    }
    std::cout << "\n";
    for (const auto& sub : contents.subkeys) {
        // A root has an empty path, and joining with a backslash there would give a path that
        // starts with one. Under HKCU, "Software" stays "Software"; below it, "App" becomes
        // "Software\App".
        KeyName child{name.root, name.rootName, name.path.empty() ? sub : name.path + "\\" + sub};
        if (o.recursive) {
            // The first subkey that fails ends the whole listing with 1; what was printed before
            // it stays.
            if (query(child, o) != 0) return 1;
        } else if (!o.valueName) {
            std::cout << child.full() << "\n";
        }
    }
    return 0;
}

// Turns the /t and /d texts into the type and bytes to store; false means an unknown type or data
// that does not fit it. The data passed in must be empty, since the binary branch appends to it.
bool dataOf(const Options& o, DWORD& type, std::string& data) {
    if (o.type == "REG_SZ" || o.type == "REG_EXPAND_SZ") {
        type = o.type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        // The closing NUL is part of the stored data: "abc" becomes 4 bytes, and empty data
        // becomes 1.
        data = o.data + '\0';
        return true;
    }
    if (o.type == "REG_DWORD") {
        type = REG_DWORD;
        try {
            std::size_t used = 0;
            // Base 0 lets the prefix choose: "16" and "0x10" both give 16, while "010" is octal
            // and gives 8. Absent data counts as 0.
            unsigned long v = std::stoul(o.data.empty() ? "0" : o.data, &used, 0);
            // Refuses trailing text: "12z" uses 2 of its 3 characters. Empty data is exempt,
            // because there the "0" put in its place was parsed and used is 1.
            if (used != o.data.size() && !o.data.empty()) return false;
            DWORD d = static_cast<DWORD>(v);
            data.assign(reinterpret_cast<const char*>(&d), 4);
            // Where unsigned long has 64 bits, 4294967296 parses but would be cut to 0 by the
            // cast, so the range is checked on v, not on d.
            return v <= 0xFFFFFFFFul;
        } catch (const std::exception&) {
            return false;
        }
    }
    if (o.type == "REG_BINARY") {
        type = REG_BINARY;
        // Each byte takes two digits, so "0AFF" gives the bytes 0A and FF, and an odd count is
        // refused. Empty data passes and gives a value of no bytes.
        if (o.data.size() % 2) return false;
        for (std::size_t i = 0; i < o.data.size(); i += 2) {
            try {
                data += static_cast<char>(std::stoul(o.data.substr(i, 2), nullptr, 16));
            } catch (const std::exception&) {
                return false;
            }
        }
        return true;
    }
    return false;
}

int add(const KeyName& name, const Options& o) {
    Key key;
    LONG rc = RegCreateKeyExA(name.root, name.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
    if (rc != ERROR_SUCCESS) return fail("cannot create " + name.full() + ": " + failureText(rc));
    // With no value named, making the key was the whole task, and /t and /d are not looked at.
    if (!o.valueName) return 0;
    DWORD type = 0;
    std::string data;
    if (!dataOf(o, type, data)) return fail("bad type or data");
    rc = RegSetValueExA(key, o.valueName->c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
    return rc == ERROR_SUCCESS ? 0 : fail("cannot set the value: " + failureText(rc));
}

// Without a value switch the key itself goes, with its subkeys; otherwise the key stays and loses
// one value or all of them. /v and /ve take precedence over /va.
int remove(const KeyName& name, const Options& o) {
    if (!o.valueName && !o.allValues) {
        LONG rc = RegDeleteTreeA(name.root, name.path.c_str());
        return rc == ERROR_SUCCESS ? 0 : fail("cannot delete " + name.full() + ": " + failureText(rc));
    }
    Key key;
    LONG rc = RegOpenKeyExA(name.root, name.path.c_str(), 0, KEY_ALL_ACCESS, key.out());
    if (rc == ERROR_FILE_NOT_FOUND) return fail("the key " + name.full() + " was not found");
    if (rc != ERROR_SUCCESS) return fail("cannot read " + name.full() + ": " + failureText(rc));
    if (o.valueName) {
        rc = RegDeleteValueA(key, o.valueName->c_str());
        if (rc == ERROR_FILE_NOT_FOUND) return fail("the value was not found");
        return rc == ERROR_SUCCESS ? 0 : fail("cannot delete the value: " + failureText(rc));
    }
    KeyContents contents;
    if (rc = readKey(key, contents); rc != ERROR_SUCCESS) return fail("cannot read " + name.full() + ": " + failureText(rc));
    // The names come from the copy that readKey made, so deleting does not disturb the walk. A
    // value that has vanished since then is already in the wanted state and does not count as an
    // error.
    for (const auto& value : contents.values) {
        rc = RegDeleteValueA(key, value.first.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fail("cannot delete a value: " + failureText(rc));
    }
    return 0;
}

int exportTo(const KeyName& name, const std::string& given) {
    // A link is written through: its target is replaced, the link stays.
    std::error_code ec;
    std::filesystem::path file = given;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(given, ec))) {
        // The weak form also resolves a link whose target does not exist yet, so such a target can
        // be created.
        file = std::filesystem::weakly_canonical(given, ec);
        if (ec) return fail("cannot write " + given + ": " + ec.message());
    }
    // Written beside the target and renamed over it, so a failure leaves no
    // half-written file, and no temporary one either.
    const std::filesystem::path temporary = file.string() + ".tmp";
    // For failures once the temporary file may exist: removes it, then reports. An error of the
    // removal is dropped so that the user sees the first cause.
    auto failed = [&](const std::string& message) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail(message);
    };
    std::string error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return failed("cannot write " + given);
        if (!exportKey(name, out, error)) {
            out.close();
            return failed(error);
        }
        // Buffered text may meet a full disk only when it is written out, so the stream is flushed
        // and checked before the old file is replaced. The block's end then closes the stream
        // ahead of the rename.
        out.flush();
        if (!out) return failed("cannot write " + given);
    }
    // Both names lie in the same folder, so the rename stays within one file system and replaces
    // the target in a single step.
    std::filesystem::rename(temporary, file, ec);
    return ec ? failed("cannot write " + given) : 0;
}

int importFrom(const std::string& file) {
    std::error_code ec;
    // On Linux a folder can be opened for reading and fails only at the first read, so it is told
    // apart here, with a clearer message.
    if (std::filesystem::is_directory(file, ec)) return fail(file + " is a folder, not a registry text file");
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file + ": " + std::strerror(errno));
    std::string error;
    return importText(in, error) ? 0 : fail(file + ": " + error);
}

int save(const KeyName& name, const std::string& file) {
    // A path below the root names just a part of a store, so it is refused, as is HKCR even
    // without a path.
    if (!name.path.empty() || name.root == HKEY_CLASSES_ROOT)
        return fail("save takes a whole store, HKCU or HKLM, not " + name.full());
    LONG rc = RegSaveKeyA(name.root, file.c_str(), nullptr);
    if (rc == ERROR_SUCCESS) return 0;
    if (rc == ERROR_FILE_NOT_FOUND) return fail("the store of " + name.full() + " was never made");
    return fail("cannot save " + name.full() + " as " + file + ": " + failureText(rc));
}

}  // namespace

constexpr const char* kUsage =
    "usage: reg query  KEY [/v NAME | /ve] [/s]\n"
    "       reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
    "       reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "       reg export KEY FILE [/y]\n"
    "       reg import FILE\n"
    "       reg save   HKCU|HKLM FILE\n"
    "\n"
    "KEY is HKCU\\..., HKLM\\... or HKCR\\... (or HKEY_CURRENT_USER... in full).\n"
    "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD or REG_BINARY (DATA in\n"
    "hex digits). export writes the text form of a key with its subkeys (FILE may\n"
    "be a pipe or a device), import applies such a file whole or not at all, save\n"
    "copies a whole settings store into a new store file.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "/?") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    Options o;
    // Switches alone are not enough: the commands below read positional[0] without checking, and
    // this test guarantees that it exists.
    if (argc < 3 || !parseOptions(argc, argv, o) || o.positional.empty()) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string command = argv[1];
    // Handled before the key name is parsed, because the first positional argument of import is a
    // file.
    if (command == "import") return importFrom(o.positional[0]);
    auto name = parseKeyName(o.positional[0]);
    if (!name) return fail("unknown root key in " + o.positional[0]);
    if (command == "query") return query(*name, o);
    if (command == "add") return add(*name, o);
    if (command == "delete") return remove(*name, o);
    if (command == "export" || command == "save") {
        // The count is checked before positional[1] is read. A surplus argument is refused too,
        // such as the second half of a file name with an unquoted blank.
        if (o.positional.size() != 2) return fail(command + " needs a key and a file\n" + std::string(kUsage));
        return command == "export" ? exportTo(*name, o.positional[1]) : save(*name, o.positional[1]);
    }
    return fail("unknown command " + command + "\n" + kUsage);
}
