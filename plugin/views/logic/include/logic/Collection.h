// The ordered collection with 1-based positions in which the plug-in's
// classes hand lists to each other (providers, their names, types and ids,
// columns, the entry ids of a selection).
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "common/RuntimeError.h"

namespace pellion {

template <class T>
class Collection {
public:
    Collection() = default;
    Collection(std::initializer_list<T> items) : items_(items) {}
    explicit Collection(std::vector<T> items) : items_(std::move(items)) {}

    LONG count() const { return static_cast<LONG>(items_.size()); }
    bool empty() const { return items_.empty(); }
    // position 1..count(); any other is run-time error 9.
    const T& item(LONG position) const { return items_.at(index(position)); }
    T& item(LONG position) { return items_.at(index(position)); }
    void add(T value) { items_.push_back(std::move(value)); }
    void remove(LONG position) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index(position))); }
    void clear() { items_.clear(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<T>& values() const { return items_; }
    bool operator==(const Collection& other) const = default;

private:
    static constexpr std::int32_t kSubscriptOutOfRange = 9;
    std::size_t index(LONG position) const {
        if (position < 1 || position > count())
            throw views::RuntimeError(kSubscriptOutOfRange, "Subscript out of range");
        return static_cast<std::size_t>(position - 1);
    }
    std::vector<T> items_;
};

}  // namespace pellion
