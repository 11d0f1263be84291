// The access to a vCard store: reads its contacts into the data store,
// writes the changed entries back (every changed file replaced at once) and
// passes on the change notices of other programs. Where the cards live and
// how a failure is treated come from the store's kind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/Abortable.h"
#include "comm/ThreadPrimitives.h"
#include "core/Command.h"
#include "pcstores/CardRef.h"
#include "vcardstore/Driver.h"
#include "vcardstore/StoreKind.h"

namespace vcardstore {

class CardPlace;

class StoreObjects : public comm::Abortable {
public:
    // The store's file or folder.
    StoreObjects(const StoreKind& kind, const std::filesystem::path& location);
    ~StoreObjects() override;

    // Whether the store can be read and is watched. Opening again once it
    // succeeded does nothing: there is one watch at any time.
    [[nodiscard]] bool open();
    // The contacts folder's name for the same.
    [[nodiscard]] bool connectOutlook() { return open(); }
    bool isOpen() const { return opened_; }

    void attachDeviceSink(DeviceSink* sink);
    // No notice reaches the sink once this returns.
    void detachDeviceSink();

    // Replaces the device's entries by the store's contacts, one entry per
    // card, however many cards a file holds: the files are read and the
    // store emptied here, the entries filled by ReadAllContacts (with the
    // kind's Reading, made here or there). However the reading ends, the
    // store holds only entries that were read, all Unchanged. Throws
    // ContactReadException when the store cannot be read.
    bool ReadContent(Device& device, drv::Command& command);
    void ReadAllContacts(Device& device, drv::Command& command);
    // Writes Modified entries into their cards, New ones into new cards and
    // removes the cards of Deleted ones, every changed file replaced at once;
    // progress only for what is on disk. An entry that could not be written
    // keeps its state (and its edit); then ContactSaveException follows.
    void SaveAllContacts(Device& device, drv::Command& command);

    const std::filesystem::path& path() const;
    // Whether change notices of the store are still watched for.
    bool watching() const;

    // Points where a test makes a cancel or another program's write land:
    // after each entry the reading made, after each change notice handled.
    struct Hooks {
        std::function<void()> entryMade;
        std::function<void()> noticeHandled;
    };
    void setHooks(Hooks hooks);

private:
    // A contact: its file, and its card in that file.
    struct Contact {
        std::string file;
        pcstores::CardRef card;
    };
    // A file as a download needs it, card by card.
    struct LoadedFile {
        std::string name;
        std::vector<pcstores::CardRef> refs;
        std::vector<bool> groups;  // a group card is no contact
        CardTextsList texts;
    };
    struct FileChange;

    void onStoreChanged();
    std::vector<LoadedFile> loadFiles(const std::vector<std::string>& names);
    void makeEntry(DS::DataStore& store, std::size_t file, std::size_t card);
    void readContact(DS::DataStore& store, int id, std::size_t file, std::size_t card, std::vector<int>& read,
                     int total, drv::Command& command);
    void dropUnread(DS::DataStore& store, const std::vector<int>& read);
    FileChange changeFile(DS::DataStore& store, const std::string& name, const std::vector<int>& ids, bool fresh,
                          const std::map<int, std::string>& uids);
    void logError(const std::string& what) const;

    const StoreKind& kind_;
    std::unique_ptr<CardPlace> place_;
    bool opened_ = false;
    // Each entry's contact; made anew by every read.
    std::map<int, Contact> contacts_;
    // Between the two steps of a download: the files read, and the entries
    // made with the place of their card, ascending by id.
    std::vector<LoadedFile> loaded_;
    struct Made {
        int id;
        std::size_t file;
        std::size_t card;
    };
    std::vector<Made> made_;
    std::function<void()> entryMade_;
    comm::Mutex sinkLock_;
    DeviceSink* target_ = nullptr;
    Hooks hooks_;
};

}  // namespace vcardstore
