// The access to the address-book file: reads its contacts into the data
// store, writes the changed entries back in one atomic save, and passes on
// the change notices of other programs.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "comm/Abortable.h"
#include "comm/ThreadPrimitives.h"
#include "core/Command.h"
#include "pcstores/CardRef.h"
#include "contactstores/contact_stores.h"
#include "wab/Driver.h"

namespace llwab {

class WABObjects : public comm::Abortable {
public:
    explicit WABObjects(std::filesystem::path path);
    ~WABObjects() override;

    // Whether the file can be read and is watched. Opening again once it
    // succeeded does nothing: there is one watch at any time.
    [[nodiscard]] bool open();
    bool isOpen() const { return opened_; }

    void attachDeviceSink(wab::DeviceSink* sink);
    // No notice reaches the sink once this returns.
    void detachDeviceSink();

    // Replaces the device's entries by the contacts of the file: new
    // entries, then each filled. However the reading ends, the store holds
    // only entries that were read, all Unchanged. Throws
    // WABContactReadException when the file cannot be read completely.
    bool ReadContent(wab::Device& device, drv::Command& command);
    void ReadAllContacts(wab::Device& device, drv::Command& command);
    // Writes the changed entries in one save of the file. An entry that
    // could not be written keeps its state (and its edit); then
    // WABContactSaveException follows.
    void SaveAllContacts(wab::Device& device, drv::Command& command);

    const std::filesystem::path& path() const { return file_.path(); }
    // Whether change notices of the file are still watched for.
    bool watching() const { return file_.watched(); }

    // Points where a test makes a cancel or another program's write land:
    // after each entry the reading made, after each change notice handled.
    struct Hooks {
        std::function<void()> entryMade;
        std::function<void()> noticeHandled;
    };
    void setHooks(Hooks hooks);

private:
    void onStoreChanged();
    void dropUnread(DS::DataStore& store, const std::vector<int>& read);

    pcstores::AddressBookFile file_;
    vcard::Document document_;  // as the last download read it
    std::map<int, pcstores::CardRef> WABEntryIdMap_;
    std::vector<int> created_;  // the entries ReadContent made
    // Each of them with its card's place in document_, ascending by id.
    std::vector<std::pair<int, std::size_t>> createdCards_;
    bool opened_ = false;
    comm::Mutex sinkLock_;
    wab::DeviceSink* target_ = nullptr;
    Hooks hooks_;
};

}  // namespace llwab
