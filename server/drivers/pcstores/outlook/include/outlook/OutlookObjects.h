// The access to the contacts folder: reads its contacts into the data
// store, writes each changed entry into its own file, and passes on the
// change notices of other programs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "comm/Abortable.h"
#include "comm/ThreadPrimitives.h"
#include "core/Command.h"
#include "outlook/Driver.h"
#include "pcstores/CardRef.h"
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

    // Replaces the device's entries by the folder's contacts, one entry per
    // card, however many cards a file holds. A file that cannot be read is
    // left out (and told in an error line): the other contacts are read.
    // However the reading ends, the store holds only entries that were
    // read, all Unchanged. Throws ContactReadException when the folder
    // cannot be listed.
    void ReadAllContacts(outlook::Device& device, drv::Command& command);
    // Writes Modified entries into their cards, New ones into new files and
    // removes the cards of Deleted ones (a file left without a card goes),
    // all files at once with one sync. An entry that could not be written
    // keeps its state (and its edit); then ContactSaveException follows.
    void SaveAllContacts(outlook::Device& device, drv::Command& command);

private:
    // A contact: its file, and its card in that file.
    struct EntryID {
        std::string file;
        pcstores::CardRef card;
        auto operator<=>(const EntryID&) const = default;
    };
    // What one file's upload does to it.
    struct FileChange;

    void onStoreChanged();
    FileChange changeFile(DS::DataStore& store, const std::string& name,
                          const std::vector<std::pair<int, pcstores::CardRef>>& contacts);
    void writeContact(vcard::Card& card, DS::Entry& entry);

    pcstores::ContactsFolder folder_;
    bool connected_ = false;
    // Each contact to its entry id; made anew by every read.
    std::map<EntryID, int> EntryIDMap_;
    comm::Mutex sinkLock_;
    outlook::DeviceSink* target_ = nullptr;
};

// The first character of a text in upper case (letters of the C locale).
std::u16string capitalizeFirst(const std::u16string& text);

// The text without any carriage return or line feed.
std::u16string stripLineBreaks(const std::u16string& text);

}  // namespace lloutlook
