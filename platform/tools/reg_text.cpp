/*
 * Turns registry keys into .reg text and back. Export reads a key's values and subkey names into
 * memory, writes its section and then recurses into the subkeys, so a parent's section precedes
 * those of its children. Import joins continued lines, then runs the same line parser over them
 * twice: a checking pass, and an applying pass inside a transaction that is committed only after
 * the last line succeeded. The parser carries the current key from line to line, so values must
 * follow their key line. Failures come back as false with a message in the error parameter.
 */
#include "reg_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/registry_files.h"

namespace regtool {
namespace {

const char* const kHeader = "Windows Registry Editor Version 5.00";

using OpenKey = platform::UniqueKey;

// C:\a becomes "C:\\a"; readQuoted undoes the escaping.
std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string hexBytes(const std::string& data) {
    std::string out;
    char byte[4];
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Without the cast a byte such as 0xff could be a negative char and print as ffffffff.
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
        if (i) out += ',';
        out += byte;
    }
    return out;
}

// Requires one NUL at the end and no other NUL or line break, because the quoted form takes one
// line and parseData appends exactly one NUL on reading. Data with no final NUL, or with two,
// fails here and is written as hex instead.
bool isPlainText(const std::string& data) {
    if (data.empty() || data.back() != '\0') return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == '\0' || data[i] == '\n' || data[i] == '\r') return false;
    return true;
}

}  // namespace

// Sizes the buffers from the maxima the key reports, then enumerates values and subkeys by index.
// The results are appended to contents, which is not cleared first and may be partly filled when
// an error is returned.
LONG readKey(HKEY key, KeyContents& contents) {
    DWORD subkeys = 0, longestKey = 0, values = 0, longestName = 0, longestData = 0;
    LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestKey, nullptr, &values, &longestName,
                               &longestData, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The reported lengths leave out the terminating NUL, hence the + 1. Both loops share this
    // buffer, so it takes the longer of the two.
    std::vector<char> name(std::max(longestName, longestKey) + 1);
    std::vector<BYTE> data(longestData + 1);
    // Another program may make a value longer after the sizes were read:
    // the buffers grow, a few times at most.
    int grown = 0;
    constexpr int kMostGrowths = 8;
    for (DWORD i = 0; i < values;) {
        // The call overwrites the sizes with the lengths it found, so they are set to the full
        // capacity again before each try.
        DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
        rc = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        // The index stays as it is, so the same value is read again. The count is shared with the
        // subkey loop: the ninth ERROR_MORE_DATA in all falls through and is returned.
        if (rc == ERROR_MORE_DATA && ++grown <= kMostGrowths) {
            name.resize(name.size() * 2);
            // The error does not tell which buffer was too small, so both grow.
            data.resize(std::max<std::size_t>(dataSize + 1, data.size() * 2));
            continue;
        }
        if (rc == ERROR_NO_MORE_ITEMS) break;  // values deleted meanwhile
        if (rc != ERROR_SUCCESS) return rc;
        // Explicit lengths keep NUL bytes inside the data, which a plain C string would cut off.
        contents.values.push_back(
            {std::string(name.data(), nameSize), {type, std::string(data.begin(), data.begin() + dataSize)}});
        ++i;
    }
    for (DWORD i = 0; i < subkeys;) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        rc = RegEnumKeyExA(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA && ++grown <= kMostGrowths) {
            name.resize(name.size() * 2);
            continue;
        }
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return rc;
        contents.subkeys.emplace_back(name.data(), nameSize);
        ++i;
    }
    // rc may still hold ERROR_NO_MORE_ITEMS from a break above, which is no failure here.
    return ERROR_SUCCESS;
}

// A store problem reported by the platform layer goes before the error code, which is put into
// words only when there is none.
std::string failureText(LONG rc) {
    const auto problem = platform::lastRegistryStoreProblem();
    if (rc == ERROR_BADDB && problem)
        return "the settings store " + problem->store.string() + " is damaged: " + problem->reason;
    if (problem) return problem->store.string() + ": " + problem->reason;
    switch (rc) {
        case ERROR_FILE_NOT_FOUND: return "not found";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_KEY_DELETED: return "the key was deleted meanwhile";
        case ERROR_OUTOFMEMORY: return "out of memory";
        default: return "error " + std::to_string(rc);
    }
}

namespace {

// Reads the whole key before writing its section, so an unreadable key adds nothing itself, but
// sections already written stay in out. The first failure ends the whole walk.
bool exportTree(const KeyName& key, std::ostream& out, std::string& error) {
    OpenKey open;
    KeyContents contents;
    LONG rc = RegOpenKeyExA(key.root, key.path.c_str(), 0, KEY_READ, open.out());
    if (rc == ERROR_SUCCESS) rc = readKey(open.get(), contents);
    if (rc != ERROR_SUCCESS) {
        error = "cannot read " + key.full() + ": " + failureText(rc);
        return false;
    }
    out << '[' << key.full() << "]\n";
    for (const auto& [name, value] : contents.values)
        out << (name.empty() ? "@" : quote(name)) << '=' << formatValue(value.first, value.second) << '\n';
    out << '\n';
    for (const auto& sub : contents.subkeys) {
        // Directly under a root the path is empty, and joining it anyway would start the child's
        // path with a backslash.
        KeyName child{key.root, key.rootName, key.path.empty() ? sub : key.path + "\\" + sub};
        if (!exportTree(child, out, error)) return false;
    }
    return true;
}

// --- reading the text form ---------------------------------------------------

std::string trim(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Reads a quoted text at s[pos] (on the opening quote); pos ends after the
// closing quote.
bool readQuoted(const std::string& s, std::size_t& pos, std::string& text) {
    if (pos >= s.size() || s[pos] != '"') return false;
    text.clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // text.
        if (c == '\\' && pos + 1 < s.size()) c = s[++pos];
        text += c;
    }
    return false;
}

// Gathers digits up to each comma and turns them into one byte, so "1, ff" gives 01 and ff. Blanks
// are dropped and empty items skipped; empty text is valid and gives no bytes.
bool parseHex(const std::string& text, std::string& bytes) {
    bytes.clear();
    std::string digits;
    // The added comma makes the loop finish the last byte too.
    for (char c : text + ",") {
        if (c == ' ' || c == '\t') continue;
        if (c != ',') {
            digits += c;
            continue;
        }
        if (digits.empty()) continue;
        // Two hex digits at most keep the value within a byte, and the check keeps stoul from
        // throwing.
        if (digits.size() > 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        bytes += static_cast<char>(std::stoul(digits, nullptr, 16));
        digits.clear();
    }
    return true;
}

// The data after "=": type and bytes; false when it is not understood.
bool parseData(const std::string& text, DWORD& type, std::string& data) {
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 0;
        // Only blanks may follow the closing quote.
        if (!readQuoted(text, pos, data) || !trim(text.substr(pos)).empty()) return false;
        // Puts back the NUL that formatValue leaves out: "ab" is stored as three bytes.
        data += '\0';
        type = REG_SZ;
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        const std::string digits = trim(text.substr(6));
        // stoul alone would accept a sign or stop quietly at a bad character; eight hex digits
        // just fill a DWORD.
        if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        DWORD value = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
        // Keeps the machine's byte order, as formatValue does when it copies the bytes back into a
        // DWORD.
        data.assign(reinterpret_cast<const char*>(&value), sizeof value);
        type = REG_DWORD;
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        type = REG_BINARY;
        return parseHex(text.substr(4), data);
    }
    if (text.rfind("hex(", 0) == 0) {
        // In hex(2):61,00 close is 5, so the type is the one character at 4 and the bytes begin at
        // 7.
        auto close = text.find("):");
        if (close == std::string::npos) return false;
        const std::string number = text.substr(4, close - 4);
        // A type is a DWORD: at most 8 digits, so nothing is cut off or overflows.
        if (number.empty() || number.size() > 8 || number.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        type = static_cast<DWORD>(std::stoul(number, nullptr, 16));
        return parseHex(text.substr(close + 2), data);
    }
    return false;
}

// Checking only, it touches nothing: an import checks every line before it
// applies the first, so a bad line leaves the store as it was without
// taking the stores' write locks.
enum class ImportMode { Check, Apply };

// Serves one pass and must be given the lines in file order, since the header flag and the current
// key carry over.
class Importer {
public:
    explicit Importer(ImportMode mode) : mode_(mode) {}

    bool line(const std::string& raw, std::string& error) {
        const std::string text = trim(raw);
        // Blank lines may come before the header, but a comment may not.
        if (!headerSeen_) {
            if (text.empty()) return true;
            headerSeen_ = true;
            if (text == kHeader || text == "REGEDIT4") return true;
            error = "not a registry text file";
            return false;
        }
        if (text.empty() || text[0] == ';') return true;
        if (text[0] == '[') return keyLine(text, error);
        return valueLine(text, error);
    }

private:
    bool keyLine(const std::string& text, std::string& error) {
        if (text.back() != ']') {
            error = "key line without ]";
            return false;
        }
        const bool remove = text.size() > 1 && text[1] == '-';
        // Cuts off the brackets and, for a removal, the minus: [-HKCU\A] has 9 characters, and 6
        // of them from position 2 give HKCU\A.
        auto name = parseKeyName(text.substr(remove ? 2 : 1, text.size() - (remove ? 3 : 2)));
        if (!name) {
            error = "unknown root key";
            return false;
        }
        key_.reset();
        // Tracked apart from key_ because the checking pass opens no key yet must still reject a
        // value outside one. A removal line leaves no current key, so a value right after it is an
        // error.
        inKey_ = !remove;
        if (mode_ == ImportMode::Check) return true;
        if (remove) {
            LONG rc = RegDeleteTreeA(name->root, name->path.c_str());
            // A key that is already absent counts as deleted, so the same text can be imported
            // again.
            return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || failed(rc, error);
        }
        key_ = std::make_unique<OpenKey>();
        LONG rc = RegCreateKeyExA(name->root, name->path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key_->out(), nullptr);
        return rc == ERROR_SUCCESS || failed(rc, error);
    }

    bool valueLine(const std::string& text, std::string& error) {
        if (!inKey_) {
            error = "value outside a key";
            return false;
        }
        std::string name;
        std::size_t pos = 0;
        // The default value has the empty name, so name stays as it is.
        if (text[0] == '@') {
            pos = 1;
        } else if (!readQuoted(text, pos, name)) {
            error = "bad value name";
            return false;
        }
        pos = text.find_first_not_of(" \t", pos);
        if (pos == std::string::npos || text[pos] != '=') {
            error = "= expected";
            return false;
        }
        const std::string rest = trim(text.substr(pos + 1));
        // A text value consisting of a minus still has its quotes here, so it is not mistaken for
        // a deletion.
        if (rest == "-") {
            if (mode_ == ImportMode::Check) return true;
            LONG rc = RegDeleteValueA(key_->get(), name.c_str());
            return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || failed(rc, error);
        }
        DWORD type = 0;
        std::string data;
        if (!parseData(rest, type, data)) {
            error = "bad value data";
            return false;
        }
        // The data is parsed before this point so that the checking pass finds bad data too.
        if (mode_ == ImportMode::Check) return true;
        LONG rc = RegSetValueExA(key_->get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
        return rc == ERROR_SUCCESS || failed(rc, error);
    }

    // Returns false so that callers can set the message and the result in one expression.
    static bool failed(LONG rc, std::string& error) {
        error = failureText(rc);
        return false;
    }

    ImportMode mode_;
    bool headerSeen_ = false;
    bool inKey_ = false;
    // Set only in the applying pass, where valueLine relies on inKey_ meaning that a key is held
    // here.
    std::unique_ptr<OpenKey> key_;
};

}  // namespace

// Uses a readable form only where parseData restores the same bytes: a DWORD of 800 becomes
// dword:00000320, while a REG_DWORD that is not four bytes long falls through to hex(4): with its
// raw bytes.
std::string formatValue(DWORD type, const std::string& data) {
    if (type == REG_SZ && isPlainText(data)) return quote(data.substr(0, data.size() - 1));
    if (type == REG_DWORD && data.size() == 4) {
        DWORD value;
        std::memcpy(&value, data.data(), 4);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", value);
        return text;
    }
    if (type == REG_BINARY) return "hex:" + hexBytes(data);
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    return prefix + hexBytes(data);
}

// The header goes out here because exportTree calls itself for each subkey. It is written before
// the key is read, so it stays in out even when that fails.
bool exportKey(const KeyName& key, std::ostream& out, std::string& error) {
    out << kHeader << "\n\n";
    return exportTree(key, out, error);
}

namespace {

// The logical lines (continued hex values joined), each with the number of
// the line where it begins.
std::vector<std::pair<int, std::string>> logicalLines(std::istream& in) {
    std::vector<std::pair<int, std::string>> lines;
    std::string line, pending;
    int number = 0, first = 0;
    while (std::getline(in, line)) {
        ++number;
        if (pending.empty()) first = number;
        std::string trimmed = trim(line);
        // Long hex values continue on the next line after a backslash.
        const bool continues = !trimmed.empty() && trimmed.back() == '\\' && trimmed.front() != '[' &&
                               (!pending.empty() || trimmed.find("=hex") != std::string::npos);
        if (continues) {
            pending += trimmed.substr(0, trimmed.size() - 1);
            continue;
        }
        if (!pending.empty()) {
            trimmed = pending + trimmed;
            pending.clear();
        }
        lines.emplace_back(first, std::move(trimmed));
    }
    // Input that ends in a continuation still yields the part gathered, so its content is checked
    // and not dropped.
    if (!pending.empty()) lines.emplace_back(first, std::move(pending));
    return lines;
}

// Each pass gets a new Importer, so the header is expected again and no key carries over from
// checking to applying.
bool run(ImportMode mode, const std::vector<std::pair<int, std::string>>& lines, std::string& error) {
    Importer importer(mode);
    for (const auto& [number, text] : lines) {
        if (!importer.line(text, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

}  // namespace

bool importText(std::istream& in, std::string& error) {
    // The stream can be read through only once, and both passes need the lines.
    const auto lines = logicalLines(in);
    // The importer accepts blank lines before the header, so a wholly blank file would otherwise
    // pass as a success.
    bool content = false;
    for (const auto& line : lines) content = content || !line.second.empty();
    if (!content) {
        error = "the file is empty";
        return false;
    }
    if (!run(ImportMode::Check, lines, error)) return false;
    // A line that fails only when applied (a store that cannot be written)
    // undoes the lines before it too.
    platform::RegistryTransaction transaction;
    if (!run(ImportMode::Apply, lines, error)) return false;
    // The commit can fail even after each line was applied, so success is reported only after it.
    if (LONG rc = transaction.commit(); rc != ERROR_SUCCESS) {
        error = "the changes could not be kept: " + failureText(rc);
        return false;
    }
    return true;
}

}  // namespace regtool
