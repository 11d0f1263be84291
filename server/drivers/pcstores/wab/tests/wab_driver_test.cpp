// The address book's driver as the server runs it, on its own thread, with
// the points where a cancel or another program's write lands made certain
// by the access object's hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "contactstores/contact_stores.h"
#include "core/ABSinks.h"
#include "platform/messages.h"
#include "wab/Driver.h"
#include "wab/WABObjects.h"

namespace {

using namespace std::chrono_literals;

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string cards(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        all += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u" + n + "\r\nFN:P " + n + "\r\nN:P" + n + ";;;;\r\nEND:VCARD\r\n";
    }
    return all;
}

// A bounded wait that says what did not happen.
bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

int run(const std::shared_ptr<drv::Command>& command) {
    command->start(command, true);
    return command->wait();
}

// The driver with its one device found and settled, over the book in the
// test's data folder.
class WABDriverTest : public testing::Test {
protected:
    void SetUp() override {
        book_ = pcstores::addressBookPath();
        writeBytes(book_, cards(5));
        driver_ = std::make_unique<wab::Driver>(1);
        driver_->start();
        ASSERT_EQ(CommandFinished, run(driver_->getDeviceListCommand()));
        std::vector<int> ids;
        driver_->idents(ids);
        ASSERT_EQ(1u, ids.size());
        id_ = ids.front();
        ASSERT_TRUE(waitUntil([&] { return driver_->findDevice(id_)->state() == ProviderClosed; }))
            << "the address book did not become available";
        objects_ = driver_->objects();
    }
    void TearDown() override {
        if (driver_) driver_->stop();
    }

    std::filesystem::path book_;
    std::unique_ptr<wab::Driver> driver_;
    int id_ = 0;
    std::shared_ptr<llwab::WABObjects> objects_;
};

// A cancel that lands while the download makes its entries leaves none of
// them behind: an upload afterwards writes no blank contact.
TEST_F(WABDriverTest, ACancelWhileEntriesAreMadeLeavesNoBlankEntry) {
    auto device = driver_->findDevice(id_);
    ASSERT_EQ(CommandFinished, run(device->open(id_)));
    auto download = device->download(id_);
    int made = 0;
    objects_->setHooks({[&] {
                            if (++made == 2) download->cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
                        },
                        {}});
    EXPECT_EQ(CommandCanceled, run(download));
    objects_->setHooks({});
    std::vector<int> left;
    device->data().idents(left, DS::New | DS::Modified);
    EXPECT_TRUE(left.empty()) << left.size() << " entries were left to be written";
    const std::string before = readBytes(book_);
    ASSERT_EQ(CommandFinished, run(device->upload(id_)));
    EXPECT_EQ(before, readBytes(book_));
}

// Cancels the command it watches at one of its progress reports, on the
// driver's own thread: between two contacts the download reads.
class CancelAtProgress : public AB::CommandSink {
public:
    CancelAtProgress(drv::Command& command, int at) : command_(command), at_(at) {}
    void finished(ABCommandResult /*result*/) override {}
    void progress(int val, int /*size*/) override {
        if (val == at_) command_.cancel(drv::CancelNotice::Told, drv::CancelWait::NoWait);
    }

private:
    drv::Command& command_;
    int at_;
};

// A cancel that lands while the download reads its contacts into the
// entries it made leaves none of the unread ones behind.
TEST_F(WABDriverTest, ACancelWhileContactsAreReadLeavesNoBlankEntry) {
    auto device = driver_->findDevice(id_);
    ASSERT_EQ(CommandFinished, run(device->open(id_)));
    auto download = device->download(id_);
    CancelAtProgress canceller(*download, 2);
    download->addSink(&canceller);
    EXPECT_EQ(CommandCanceled, run(download));
    download->removeSink(&canceller);
    std::vector<int> left;
    device->data().idents(left, DS::New | DS::Modified);
    EXPECT_TRUE(left.empty()) << left.size() << " entries were left to be written";
    const std::string before = readBytes(book_);
    ASSERT_EQ(CommandFinished, run(device->upload(id_)));
    EXPECT_EQ(before, readBytes(book_));
}

// Another program writes the book after the driver stopped and before it
// goes: the notice reaches no device, which is gone by then.
TEST_F(WABDriverTest, AWriteBetweenStopAndTheDriversEndReachesNoDevice) {
    std::atomic<int> handled{0};
    objects_->setHooks({{}, [&] { ++handled; }});
    driver_->stop();
    // The devices are gone now; the driver and its access object are not.
    writeBytes(book_, cards(6));
    if (objects_->watching()) {
        ASSERT_TRUE(waitUntil([&] { return handled > 0; })) << "the change notice was not handled";
    }
    objects_.reset();
    driver_.reset();
}

}  // namespace
