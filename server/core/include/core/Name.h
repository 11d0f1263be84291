// A field or type name stored once per process: the many values of a store
// refer to their names by pointer instead of each holding a copy.
#pragma once

#include <string>
#include <string_view>

namespace DS {

class Name {
public:
    Name();  // the empty name
    explicit Name(std::string_view text);

    const std::string& str() const { return *text_; }
    bool empty() const { return text_->empty(); }

    friend bool operator==(Name a, Name b) { return a.text_ == b.text_; }
    // Ascending byte order of the texts.
    friend bool operator<(Name a, Name b) { return a.text_ != b.text_ && *a.text_ < *b.text_; }

private:
    const std::string* text_;
};

}  // namespace DS
