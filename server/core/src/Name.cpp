#include "core/Name.h"

#include <mutex>
#include <unordered_set>

namespace DS {

namespace {

// Names are few (the fields and types of the drivers' schemas), so the pool
// keeps every one for the life of the process. Its nodes never move.
class NamePool {
public:
    const std::string* intern(std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return &*names_.emplace(text).first;
    }

private:
    std::mutex mutex_;
    std::unordered_set<std::string> names_;
};

NamePool& pool() {
    static NamePool instance;
    return instance;
}

}  // namespace

Name::Name() {
    static const std::string* const emptyName = pool().intern(std::string_view());
    text_ = emptyName;
}

Name::Name(std::string_view text) : text_(pool().intern(text)) {}

}  // namespace DS
