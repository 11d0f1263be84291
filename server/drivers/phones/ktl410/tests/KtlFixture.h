// A running KTL 410/420 driver, the pairing value in this test's sandboxed
// registry, and transfer files in a folder of the sandbox.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/WinRegistry.h"
#include "ktl410/Driver.h"
#include "phonesettings/PairingSettings.h"
#include "platform/messages.h"
#include "testsupport/Sandbox.h"

namespace ktltest {

using Values = std::map<std::string, std::u16string>;

inline void pairTransferFile(const std::string& path) {
    Win::Registry::Key key(HKEY_CURRENT_USER, kTransferFileKey, true, KEY_WRITE);
    // The size counts the terminating NUL, which a REG_SZ value is stored with.
    key.set("TransferFile", REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
}

// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check that it exists.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the bytes can be read
    // back as soon as the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The files in the folder other than the transfer file itself.
inline int leftovers(const std::filesystem::path& file) {
    int count = 0;
    for (const auto& item : std::filesystem::directory_iterator(file.parent_path())) {
        // Paths are compared as spelled, not resolved: the iterator gives the parent path as
        // passed in plus the name found.
        if (item.path() != file) ++count;
    }
    return count;
}

// How a command ended. Tests compare state and error code together, and the stream operator below
// lets a failed assertion print both.
struct Outcome {
    int state;
    int code;
    bool operator==(const Outcome&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "{state " << outcome.state << ", code " << outcome.code << "}";
}
inline Outcome finished() { return {CommandFinished, 0}; }
inline Outcome failed(int code) { return {CommandFailed, code}; }

inline Outcome run(const std::shared_ptr<drv::Command>& command) {
    command->start(command, true);
    // Waits for the end before the error code is read, so the code belongs to the completed run.
    const int state = command->wait();
    return {state, command->lastErrorCode()};
}

class KtlPhone {
public:
    KtlPhone() : driver_(1) { driver_.start(); }
    // Stops the driver while driver_ is still whole; the member itself is destroyed after this
    // body.
    ~KtlPhone() { driver_.stop(); }

    ktl::Driver& driver() { return driver_; }

    Outcome search() { return run(driver_.getDeviceListCommand()); }
    std::vector<int> ids() {
        std::vector<int> result;
        driver_.idents(result);
        return result;
    }

    // Pairs the file, finds the device and opens it.
    void openWith(const std::filesystem::path& file) {
        // The pairing has to be in the registry before the search, which is expected to turn it
        // into exactly one device.
        pairTransferFile(file.string());
        // A failed assertion returns from this function alone. When SetUp() is the caller, the
        // test framework then skips the test body.
        ASSERT_EQ(finished(), search());
        ASSERT_EQ(1u, ids().size());
        id_ = ids().front();
        ASSERT_EQ(ProviderClosed, device().state());
        ASSERT_EQ(finished(), open());
    }

    // Looked up afresh by id_ on each call and dereferenced unchecked, so openWith() must have
    // found the device first.
    ktl::Device& device() { return *driver_.findDevice(id_); }
    DS::DataStore& data() { return device().data(); }
    int id() const { return id_; }

    Outcome open() { return run(device().open(id_)); }
    Outcome close() { return run(device().close(id_)); }
    Outcome download() { return run(device().download(id_)); }
    Outcome upload() { return run(device().upload(id_)); }

    int add(const Values& values) {
        auto entry = data().newEntry();
        // Fields that values does not name are never set on the new entry.
        for (const auto& [name, text] : values) entry->set(name, text);
        return entry->id();
    }

    // The live entries' values, in id order.
    std::vector<Values> entries() {
        std::vector<int> ids;
        data().idents(ids, 7);
        std::vector<std::string> fields;
        data().schema().fieldNames(fields);
        std::vector<Values> result;
        for (int id : ids) {
            Values values;
            auto entry = data().entry(id);
            for (const auto& field : fields) {
                // A null field gets no key at all, while an empty text gets a key with an empty
                // string, so comparing Values tells the two apart.
                if (!entry->isNull(field)) entry->get(field, values[field]);
            }
            result.push_back(values);
        }
        return result;
    }

private:
    ktl::Driver driver_;
    int id_ = 0;
};

// One transfer file in a fresh folder of the sandbox, and an open device
// paired with it.
class KtlTransfer : public testing::Test {
protected:
    void SetUp() override {
        // Only the name is settled here and no transfer file is written: the device is opened
        // without one, and a test that needs content writes it itself.
        file_ = testsupport::freshDir("transfer") / "phonebook.csv";
        phone_.openWith(file_);
    }

    std::filesystem::path file_;
    KtlPhone phone_;
};

// The title row for the 13 default columns, in the order of defaultColumns(); a change to a title
// or its place there has to be made here too.
inline const std::string kTitles =
    "Last Name:,First Name:,Business:,Business2:,Mobile:,Private:,Address:,Address2:,Company:,Position:,"
    "DefaultDial(1-4),VoiceDial(0=No 1=Yes),ArchiveFlag\r\n";

}  // namespace ktltest
