// A descriptor that one thread makes readable to end another's wait in
// poll early; it stays readable until the waiter drains it, so a wake that
// comes before the wait is not lost.
#pragma once

class WakeDescriptor {
public:
    // Throws ThreadResourceError when the system has no descriptor to give.
    WakeDescriptor();
    ~WakeDescriptor();
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;

    void wake() const;
    void drain() const;
    int fd() const { return fd_; }

private:
    int fd_;
};
