// Runs a function when the scope ends, however it ends: the one way the
// program restores a flag, hides a dialog or lets a reference go at the end
// of a block (std::experimental::scope_exit is not in this standard library,
// and Boost's needs its macros).
#pragma once

#include <utility>

namespace platform {

template <class F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F onExit) : onExit_(std::move(onExit)) {}
    ~ScopeExit() {
        if (active_) onExit_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    // The function will not run.
    void release() { active_ = false; }

private:
    F onExit_;
    bool active_ = true;
};

template <class F>
ScopeExit(F) -> ScopeExit<F>;

// Sets a re-entry flag for the scope: true now, false when the scope ends.
inline auto raisedFor(bool& flag) {
    flag = true;
    return ScopeExit([&flag] { flag = false; });
}

}  // namespace platform
