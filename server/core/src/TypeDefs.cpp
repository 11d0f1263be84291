/*
 * Keeps named text types, each a pattern with a maximum length, and checks texts against them. A
 * table guards its map with its own lock; lookups hand out copies or work under the lock, so no
 * reference into the map leaves it.
 */
#include "core/TypeDefs.h"

#include <boost/regex.hpp>

#include "core/DSException.h"

using comm::Mutex;

namespace DS {

namespace {

// The regular expressions work on whole code points.
std::wstring toWide(std::u16string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate without its partner is passed on as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    return wide;
}

}  // namespace

TypeDef::TypeDef(std::string name, std::u16string pattern, int maxLength)
    : name_(std::move(name)), pattern_(std::move(pattern)), maxLength_(maxLength) {}

// Gives 0 for a fit, 1 for a text too long and 2 for a pattern mismatch. The length is tested
// first, so a text that fails both gives 1. It counts UTF-16 units: a surrogate pair takes two.
int TypeDef::validate(std::u16string_view text) const {
    if (maxLength_ > 0 && text.size() > static_cast<std::size_t>(maxLength_)) return 1;
    if (pattern_.empty()) return 0;
    // Built outside the try block, so a malformed pattern throws to the caller instead of counting
    // as a mismatch.
    const boost::wregex expression(toWide(pattern_), boost::regex_constants::perl | boost::regex_constants::nosubs);
    try {
        // The whole text must match: [0-9]+ takes "12" but not "12a".
        return boost::regex_match(toWide(text), expression) ? 0 : 2;
    } catch (const std::runtime_error&) {
        return 2;  // e.g. the match grew too complex
    }
}

TypeDefs::TypeDefs(const TypeDefs& other) : types_(other.copyTypes()) {}

// Copies under the other's lock, then swaps in under its own: never two
// locks at once, so opposite assignments cannot block each other.
TypeDefs& TypeDefs::operator=(const TypeDefs& other) {
    if (this == &other) return *this;
    auto copy = other.copyTypes();
    Mutex::scoped_lock lock(lock_);
    types_.swap(copy);
    return *this;
}

std::map<std::string, TypeDef> TypeDefs::copyTypes() const {
    Mutex::scoped_lock lock(lock_);
    return types_;
}

void TypeDefs::add(const std::string& name, const std::u16string& pattern, int maxLength) {
    Mutex::scoped_lock lock(lock_);
    // A duplicate name leaves the first definition untouched.
    if (!types_.emplace(name, TypeDef(name, pattern, maxLength)).second)
        throw ETypeDefAlreadyExists("Type definition: " + name + " already exists");
}

// The caller must hold lock_, and may use the reference only while it does.
const TypeDef& TypeDefs::find(const std::string& name) const {
    auto it = types_.find(name);
    if (it == types_.end()) throw ENoSuchFieldFound("Type: " + name + " not found");
    return it->second;
}

TypeDef TypeDefs::get(const std::string& name) const {
    Mutex::scoped_lock lock(lock_);
    return find(name);
}

bool TypeDefs::has(const std::string& name) const {
    Mutex::scoped_lock lock(lock_);
    return types_.count(name) != 0;
}

int TypeDefs::validate(const std::string& name, std::u16string_view text) const {
    Mutex::scoped_lock lock(lock_);
    // The lock is held through the match, because the definition is used in place.
    return find(name).validate(text);
}

}  // namespace DS
