// Value types of a schema: an optional pattern and a maximum length.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "comm/ThreadPrimitives.h"

namespace DS {

class TypeDef {
public:
    TypeDef() = default;
    TypeDef(std::string name, std::u16string pattern, int maxLength);

    const std::string& name() const { return name_; }
    const std::u16string& pattern() const { return pattern_; }
    int maxLength() const { return maxLength_; }

    // An ABValidateResult: 0 ok, 1 too long, 2 does not match the pattern.
    // An invalid pattern throws.
    int validate(std::u16string_view text) const;

private:
    std::string name_;
    std::u16string pattern_;  // empty: no pattern
    int maxLength_ = 0;       // UTF-16 code units; 0: no limit
};

class TypeDefs {
public:
    TypeDefs() = default;
    TypeDefs(const TypeDefs& other);
    TypeDefs& operator=(const TypeDefs& other);

    void add(const std::string& name, const std::u16string& pattern, int maxLength);
    TypeDef get(const std::string& name) const;
    bool has(const std::string& name) const;
    int validate(const std::string& name, std::u16string_view text) const;

private:
    std::map<std::string, TypeDef> copyTypes() const;
    const TypeDef& find(const std::string& name) const;  // lock held

    std::map<std::string, TypeDef> types_;
    mutable comm::Mutex lock_;
};

}  // namespace DS
