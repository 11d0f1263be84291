// The contacts folder's access object on its own: the capital letter of
// written names, and change notices that stop with the device sink.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "outlook/OutlookObjects.h"
#include "testsupport/Sandbox.h"

namespace {

using namespace std::chrono_literals;

// The first test shows that capitalizeFirst raises a small ASCII letter at the front and leaves
// other text alone. The second writes files into a watched folder and counts the notices that
// reach a deliberately slow sink.
TEST(OutlookObjects, CapitalizeFirst) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"", u""}, {u"anna", u"Anna"}, {u"Anna", u"Anna"}, {u"van der berg", u"Van der berg"},
        {u"\u00fcmit", u"\u00fcmit"},  // the C locale knows no other letters
        {u"1a", u"1a"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(expected, lloutlook::capitalizeFirst(text));
}

class CountingSink : public outlook::DeviceSink {
public:
    void onSomethingChanged() override {
        inCall = true;
        // The long call gives the test time to detach while a notice is still being delivered.
        std::this_thread::sleep_for(400ms);
        ++calls;
        inCall = false;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> inCall{false};
};

TEST(OutlookObjects, ConnectingAgainKeepsOneWatchAndDetachingWaitsForANotice) {
    const auto folder = testsupport::freshDir("contacts");
    lloutlook::OutlookObjects objects(outlook::contactsFolder(), folder);
    ASSERT_TRUE(objects.connectOutlook());
    ASSERT_TRUE(objects.connectOutlook());
    CountingSink sink;
    objects.attachDeviceSink(&sink);
    std::ofstream(folder / "a.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n";
    // Waits up to 5 seconds, 500 times 10 ms, for the notice to begin.
    for (int i = 0; i < 500 && !sink.inCall; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(sink.inCall);
    // Detaching must not return while the call runs, because the sink is destroyed before objects
    // is.
    objects.detachDeviceSink();
    EXPECT_FALSE(sink.inCall);
    EXPECT_EQ(1, sink.calls);
    std::ofstream(folder / "b.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:B\r\nEND:VCARD\r\n";
    // Leaves time for a notice that must no longer come.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(1, sink.calls);
}

}  // namespace
