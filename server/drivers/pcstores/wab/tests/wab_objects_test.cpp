// The access object's change notices: one watch however often the book is
// opened, and no notice once the device sink is detached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "testsupport/Sandbox.h"
#include "wab/WABObjects.h"

namespace {

using namespace std::chrono_literals;

// Counts the notices it receives. The delay keeps a call under way long enough for a test to act
// during it, and the atomics let the test read both fields while a notice runs on another thread.
class CountingSink : public wab::DeviceSink {
public:
    explicit CountingSink(std::chrono::milliseconds delay = 0ms) : delay_(delay) {}
    void onSomethingChanged() override {
        inCall = true;
        std::this_thread::sleep_for(delay_);
        // Counted before inCall drops, so a test that sees the call over also sees it counted.
        ++calls;
        inCall = false;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> inCall{false};

private:
    std::chrono::milliseconds delay_;
};

void writeAsAnotherProgram(const std::filesystem::path& path, const std::string& name) {
    // The temporary stream closes at the end of this statement, so the whole card is written when
    // the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" << name << "\r\nN:" << name << ";;;;\r\nEND:VCARD\r\n";
}

bool waitFor(const std::function<bool()>& condition) {
    // At most 500 sleeps of 10 ms, about 5 s; the condition is then tested once more.
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(WABObjects, OpeningAgainKeepsOneWatch) {
    const auto path = testsupport::freshDir("again") / "addressbook.vcf";
    llwab::WABObjects objects(wab::addressBook(), path);
    ASSERT_TRUE(objects.open());
    ASSERT_TRUE(objects.open());
    CountingSink sink;
    objects.attachDeviceSink(&sink);
    writeAsAnotherProgram(path, "Ann");
    ASSERT_TRUE(waitFor([&] { return sink.calls > 0; }));
    // A second watch would report the same write again; this pause gives its notice time to
    // arrive.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(1, sink.calls);
    objects.detachDeviceSink();
}

TEST(WABObjects, NoNoticeReachesADetachedSink) {
    const auto path = testsupport::freshDir("detach") / "addressbook.vcf";
    auto objects = std::make_unique<llwab::WABObjects>(wab::addressBook(), path);
    ASSERT_TRUE(objects->open());
    auto sink = std::make_unique<CountingSink>(400ms);
    objects->attachDeviceSink(sink.get());
    writeAsAnotherProgram(path, "Ann");
    ASSERT_TRUE(waitFor([&] { return sink->inCall.load(); }));
    // A notice is under way: detaching waits for it, so that the device may
    // go as soon as it returns.
    objects->detachDeviceSink();
    EXPECT_FALSE(sink->inCall);
    EXPECT_EQ(1, sink->calls);
    // From here a late notice would reach a destroyed sink, which the next write tries to provoke.
    sink.reset();
    writeAsAnotherProgram(path, "Bob");
    std::this_thread::sleep_for(500ms);
    objects.reset();
}

}  // namespace
