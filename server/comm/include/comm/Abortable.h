// Cancellation: an Abortable is a flag plus a condition on which its own
// waits sleep; groups pass an abort on to every member, and nest.
#pragma once

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>

#include "comm/ThreadPrimitives.h"

namespace comm {

class AbortedException : public std::runtime_error {
public:
    explicit AbortedException(const std::string& what) : std::runtime_error(what) {}
};

class Abortable {
public:
    Abortable();
    virtual ~Abortable() = default;
    Abortable(const Abortable&) = delete;
    Abortable& operator=(const Abortable&) = delete;

    virtual void abort();
    virtual void reset();
    // Throws AbortedException with the text when the object was aborted.
    virtual void checkAborted(const std::string& text);

    // Sleeps the whole number of seconds, dispatching messages; throws
    // AbortedException "Sleep aborted" when aborted before or during it.
    void sleep(int seconds);
    // The same for a period in milliseconds.
    void sleepFor(std::chrono::milliseconds period);

    bool isAborted() const;

protected:
    Condition condition_;
    mutable TimedMutex mutex_;
    bool aborted_ = false;
};

class AbortableRegistry {
public:
    virtual void add(Abortable* member) = 0;
    virtual void remove(Abortable* member) = 0;
    virtual ~AbortableRegistry() = default;
};

// Does not own its members; each member leaves before it is destroyed.
class AbortableGroup : public AbortableRegistry, public Abortable {
public:
    explicit AbortableGroup(AbortableRegistry* parent = nullptr);
    ~AbortableGroup() override;

    void abort() override;
    void reset() override;
    void add(Abortable* member) override;
    void remove(Abortable* member) override;

private:
    TimedMutex membersLock_;
    std::set<Abortable*> members_;
    AbortableRegistry* parent_;
};

// Belongs to its registry for exactly its own lifetime.
class ScopedAbortable : public Abortable {
public:
    explicit ScopedAbortable(AbortableRegistry* registry = nullptr);
    ~ScopedAbortable() override;

private:
    AbortableRegistry* registry_;
};

}  // namespace comm
