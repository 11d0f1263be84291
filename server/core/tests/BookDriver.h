// A driver whose devices keep their phone book in memory: open makes the
// device ready, download copies the book into the provider's store, upload
// writes the store's changes back, each on the driver's real thread with a
// progress report per entry.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDriver.h"
#include "core/CommandException.h"

namespace coretest {

class BookDriver;
using Book = std::map<int, std::map<std::string, std::u16string>>;  // by entry id
using BookCommand = WorkCommand<drv::DeviceCommand<BookDriver>>;

// Keeps two sides apart: book_ stands for the handset's memory, data() for the provider's store.
// Edits made through the automation objects touch the store, and download and upload carry them
// across.
class BookDevice : public drv::Device<BookDriver> {
public:
    BookDevice(BookDriver* driver, std::u16string name, int deviceId, int capacity);
    std::shared_ptr<drv::Command> open(int deviceId) override;
    std::shared_ptr<drv::Command> close(int deviceId) override;
    std::shared_ptr<drv::Command> download(int deviceId) override;
    std::shared_ptr<drv::Command> upload(int deviceId) override;
    // Built from the device id, so the first handset answers "UID-1".
    std::string uid() const override { return "UID-" + std::to_string(id()); }

    // The phone book on the "device" side.
    Book book() {
        // Returns a copy made under the lock, so the caller can read it while the driver's thread
        // goes on writing.
        std::lock_guard<std::mutex> lock(bookMutex_);
        return book_;
    }
    void setBook(Book book) {
        std::lock_guard<std::mutex> lock(bookMutex_);
        book_ = std::move(book);
    }

private:
    void readBook(BookCommand& command);
    void writeBook(BookCommand& command);
    // Guards book_, which upload changes on the driver's thread while a test reads it from its
    // own.
    std::mutex bookMutex_;
    Book book_;
};

class BookDriver : public drv::Driver<BookDevice> {
public:
    explicit BookDriver(int capacity) : drv::Driver<BookDevice>(capacity) {}
    // Stops here, while onStop, nextWork and stopped still exist. From the base destructor the
    // call would no longer reach this class's stop.
    ~BookDriver() override { stop(); }

    // The devices present from the start, each with its book.
    std::vector<std::pair<std::u16string, Book>> devices;
    // Work of the next command instead of its own (for failures and waits).
    std::function<void(BookCommand&)> nextWork;
    // Set when the driver is stopped.
    std::atomic<bool> stopped{false};

    void start() override {
        drv::Driver<BookDevice>::start();
        // Ids follow the order of the list. With two handsets they are 1 and 2, and the device a
        // later search finds becomes 3.
        for (auto& [name, book] : devices) {
            auto device = addDevice(nextDeviceId(), name);
            // The book goes in before the device starts and is reported closed, so the device is
            // complete once its state says so.
            device->setBook(book);
            device->start();
            device->setState(ProviderClosed);
        }
    }
    // Runs first when the driver stops, on the stopping thread.
    std::function<void()> onStop;

    void stop() override {
        // The hook is emptied before it runs, so a second stop, such as the one from the
        // destructor, does not run it again.
        if (auto hook = std::exchange(onStop, nullptr)) hook();
        drv::Driver<BookDevice>::stop();
        // Set last: a test that reads true knows the base class has finished its own stop.
        stopped = true;
    }

    std::shared_ptr<drv::Command> getDeviceListCommand() override {
        return std::make_shared<WorkCommand<drv::DriverCommand<BookDriver>>>(
            [](auto& command) {
                // Each search adds one more device, on the driver's thread. Adding it and setting
                // its state are two reports, so listeners see DeviceAdded and then
                // DeviceStateChanged for the same id.
                auto device = command.driver().addDevice(command.driver().nextDeviceId(), u"Found");
                device->start();
                device->setState(ProviderClosed);
            },
            this);
    }
    DevicePtr createDevice(const std::u16string& name, int deviceId, int capacity) override {
        return std::make_shared<BookDevice>(this, name, deviceId, capacity);
    }

    std::shared_ptr<drv::Command> command(int deviceId, BookCommand::Work work) {
        // Swaps in the test's work and clears nextWork in one step; the device's own work is
        // dropped for this command.
        if (nextWork) work = std::exchange(nextWork, nullptr);
        return std::make_shared<BookCommand>(std::move(work), this, deviceId);
    }
};

inline BookDevice::BookDevice(BookDriver* driver, std::u16string name, int deviceId, int capacity)
    : drv::Device<BookDriver>(driver, std::move(name), deviceId, capacity) {
    auto& schema = data().schema();
    // The types come first, since the fields name them. "Short" has length 4, so "Smithson" in
    // "Last Name" is too long for validation and is cut to its first four characters when
    // matching.
    schema.types().add("Text", u"", 0);
    schema.types().add("Short", u"", 4);
    schema.addField("First Name", "Text");
    schema.addField("Last Name", "Short");
    schema.addField("Distributors", "Text");
}

inline std::shared_ptr<drv::Command> BookDevice::open(int deviceId) {
    return driver().command(deviceId, [](BookCommand& c) {
        // One report of 1 of 1, so a listener sees progress even though opening has a single step.
        c.notifyProgress(1, 1);
        c.device()->setState(ProviderOpened);
    });
}

inline std::shared_ptr<drv::Command> BookDevice::close(int deviceId) {
    // Reports no progress, so tests expect just Finished from a close.
    return driver().command(deviceId, [](BookCommand& c) { c.device()->setState(ProviderClosed); });
}

inline std::shared_ptr<drv::Command> BookDevice::download(int deviceId) {
    // The work holds a plain this, so the device must still exist when the driver's thread runs
    // it.
    return driver().command(deviceId, [this](BookCommand& c) { readBook(c); });
}

inline std::shared_ptr<drv::Command> BookDevice::upload(int deviceId) {
    return driver().command(deviceId, [this](BookCommand& c) { writeBook(c); });
}

inline void BookDevice::readBook(BookCommand& command) {
    // Works on a copy, so the book's lock is not held while progress is reported.
    const Book book = this->book();
    DS::DataStore fresh;
    // The fresh store is to replace the device's store as a whole, so it takes over the schema
    // first.
    fresh.schema() = data().schema();
    int done = 0;
    for (const auto& [id, fields] : book) {
        auto entry = fresh.addEntry(id);
        for (const auto& [field, text] : fields) entry->set(field, text);
        // Counts from 1 up to the size of the book: two entries give 1/2 and 2/2, an empty book
        // gives no report.
        command.notifyProgress(++done, static_cast<int>(book.size()));
    }
    // Marks the entries as unchanged before they become the device's store. Otherwise they would
    // still count as new, and the next upload would write the whole book back.
    fresh.acceptChanges();
    // Replaces everything in the store, so edits that were not uploaded are lost with a download.
    data() = fresh;
}

inline void BookDevice::writeBook(BookCommand& command) {
    std::vector<int> changed;
    // Deleted has to be asked for as well: a removed entry stays in the store, marked, until the
    // changes are accepted, and this is how upload learns of it. One changed, one removed and two
    // added entries give four ids.
    data().idents(changed, DS::Modified | DS::New | DS::Deleted);
    std::vector<std::string> fields;
    data().schema().fieldNames(fields);
    int done = 0;
    for (int id : changed) {
        auto entry = data().entry(id);
        // Taken anew for each entry, so book() called during an upload can return a partly written
        // book.
        std::lock_guard<std::mutex> lock(bookMutex_);
        if (entry->state() == DS::Deleted) {
            book_.erase(id);
        } else {
            // Finds the row of a changed entry and makes one for a new entry.
            auto& row = book_[id];
            for (const auto& field : fields) {
                std::u16string text;
                // Each field of the schema is written, set or not. A seeded row with two fields
                // therefore has three after its entry was uploaded.
                entry->getOrEmpty(field, text);
                row[field] = text;
            }
        }
        command.notifyProgress(++done, static_cast<int>(changed.size()));
    }
    // Comes after the last row. If the work throws before this, the entries keep their marks and a
    // later upload takes them again.
    data().acceptChanges();
}

}  // namespace coretest
