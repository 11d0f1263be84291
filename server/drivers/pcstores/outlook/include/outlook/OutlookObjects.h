// The access to the contacts folder: reads its contacts into the data
// store, writes each changed entry into its own file, and passes on the
// change notices of other programs.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "comm/Abortable.h"
#include "comm/ThreadPrimitives.h"
#include "core/Command.h"
#include "outlook/Driver.h"
#include "contactstores/contact_stores.h"

namespace lloutlook {

class OutlookObjects : public comm::Abortable {
public:
    explicit OutlookObjects(std::filesystem::path folder);
    ~OutlookObjects() override;

    // Whether the folder can be read and is watched; once connected, the
    // connection is kept.
    [[nodiscard]] bool connectOutlook();
    bool isConnected() const { return connected_; }

    void attachDeviceSink(outlook::DeviceSink* sink);
    // No notice reaches the sink once this returns.
    void detachDeviceSink();

    // Replaces the device's entries by the folder's contacts. However the
    // reading ends, the store holds only entries that were read, all
    // Unchanged. Throws ContactReadException when a file cannot be read.
    void ReadAllContacts(outlook::Device& device, drv::Command& command);
    // Writes Modified entries into their files, New ones into new files and
    // removes the files of Deleted ones. An entry that could not be written
    // keeps its state (and its edit); then ContactSaveException follows.
    void SaveAllContacts(outlook::Device& device, drv::Command& command);

private:
    void onStoreChanged();

    pcstores::ContactsFolder folder_;
    bool connected_ = false;
    // File name of a contact to its entry id; made anew by every read.
    std::map<std::string, int> EntryIDMap_;
    comm::Mutex sinkLock_;
    outlook::DeviceSink* target_ = nullptr;
};

// The first character of a text in upper case (letters of the C locale).
std::u16string capitalizeFirst(const std::u16string& text);

}  // namespace lloutlook
