// A running temporary-store driver with its one device, and the store file
// in this test's sandbox.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "temporary_storage/Driver.h"

namespace tempstoretest {

using Values = std::map<std::string, std::u16string>;

// Lets a test run the store's commands one at a time against a live driver and compare what the
// device holds in memory with the bytes on disk. Constructing a TempStore starts the driver,
// searches for the device and polls until it is closed; open, close, download and upload then go
// through run, which blocks until the command ends. The store's path is worked out anew at each
// call, so it follows a data folder that a test changes midway.
inline std::filesystem::path storeFile() {
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::filesystem::path(appData) / "Norvane PC-SW" / "temp_storage1.xml";
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // An output stream does not create folders, so the parents are made first.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // command can read the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A failed command writes its error line just after it has ended.
inline bool eventuallyLogged(const platform::DebugCapture& capture, const std::string& text) {
    // Polls up to 5000 times with a 1 ms sleep, so a line that never comes costs five seconds or
    // somewhat more.
    for (int i = 0; i < 5000 && !capture.contains(text); ++i) Sleep(1);
    return capture.contains(text);
}

struct Outcome {
    int state;
    int code;
};

class TempStore {
public:
    TempStore() : driver_(1) {
        driver_.start();
        auto search = driver_.getDeviceListCommand();
        search->start(search, true);
        search->wait();
        std::vector<int> ids;
        driver_.idents(ids);
        // Google Test's fatal assertions cannot be used in a constructor, hence the exception.
        if (ids.size() != 1) throw std::runtime_error("no device");
        id_ = ids.front();
        // The refresh that the search queued runs after it.
        for (int i = 0; i < 5000 && device().state() != ProviderClosed; ++i) Sleep(1);
    }

    temporary_storage::Driver& driver() { return driver_; }
    temporary_storage::Device& device() { return *driver_.findDevice(id_); }
    DS::DataStore& data() { return device().data(); }
    int id() const { return id_; }

    Outcome run(const std::shared_ptr<drv::Command>& command) {
        command->start(command, true);
        const int state = command->wait();
        // The code is read only after wait has returned, when the command has ended.
        return {state, command->lastErrorCode()};
    }
    Outcome open() { return run(device().open(id_)); }
    Outcome close() { return run(device().close(id_)); }
    Outcome download() { return run(device().download(id_)); }
    Outcome upload() { return run(device().upload(id_)); }

    int add(const Values& values) {
        auto entry = data().newEntry();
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
                // A null field stays out of the map while an empty one is kept as an empty string,
                // so comparing the maps tells the two apart.
                if (!entry->isNull(field)) entry->get(field, values[field]);
            }
            result.push_back(values);
        }
        return result;
    }

private:
    temporary_storage::Driver driver_;
    int id_ = 0;
};

}  // namespace tempstoretest
