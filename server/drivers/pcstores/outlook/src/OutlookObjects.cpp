#include "outlook/OutlookObjects.h"

#include <chrono>
#include <set>
#include <thread>

#include "comm/Logger.h"
#include "outlook/CommandException.h"
#include "pcstores/FieldMapping.h"
#include "pcstores/VCardContact.h"

using comm::Mutex;

namespace lloutlook {
namespace {

using vcard::Card;
using vcard::Document;

constexpr const char* kSaveFailed = "Error while trying to add/overwrite contact";
constexpr const char* kReadFailed = "Error while trying to read contact";

// The contact of a file: its first card that is no group.
Card* contactOf(Document& document) {
    for (auto& card : document.cards) {
        if (!card.isGroup()) return &card;
    }
    return nullptr;
}

void capitalize(DS::Entry& entry, const char* property) {
    std::u16string text;
    entry.getOrEmpty(property, text);
    if (text.empty()) return;
    const std::u16string upper = capitalizeFirst(text);
    if (upper != text) entry.set(property, upper);
}

}  // namespace

std::u16string capitalizeFirst(const std::u16string& text) {
    if (text.empty() || text.front() < u'a' || text.front() > u'z') return text;
    std::u16string result = text;
    result.front() = static_cast<char16_t>(result.front() - u'a' + u'A');
    return result;
}

OutlookObjects::OutlookObjects(std::filesystem::path folder) : folder_(std::move(folder)) {}

OutlookObjects::~OutlookObjects() { detachDeviceSink(); }

bool OutlookObjects::connectOutlook() {
    if (connected_) return true;
    if (!folder_.readable()) return false;
    try {
        folder_.watch([this] { onStoreChanged(); });
    } catch (const pcstores::ContactStoreError& e) {
        NV_ERROR_LINE("[outlook]") << "[connectOutlook] " << e.what() << std::endl;
        return false;
    }
    connected_ = true;
    return true;
}

void OutlookObjects::attachDeviceSink(outlook::DeviceSink* sink) {
    Mutex::scoped_lock lock(sinkLock_);
    target_ = sink;
}

void OutlookObjects::detachDeviceSink() {
    {
        Mutex::scoped_lock lock(sinkLock_);
        target_ = nullptr;
    }
    // Waits for a notice under way: afterwards none reaches the old sink.
    folder_.unwatch();
}

void OutlookObjects::onStoreChanged() {
    outlook::DeviceSink* target = nullptr;
    {
        Mutex::scoped_lock lock(sinkLock_);
        target = target_;
    }
    if (target) target->onSomethingChanged();
}

void OutlookObjects::ReadAllContacts(outlook::Device& device, drv::Command& command) {
    if (!connected_) return;
    DS::DataStore& store = device.data();
    std::vector<std::string> names;
    try {
        names = folder_.names();
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[outlook]") << "[ReadAllContacts] " << e.what() << std::endl;
        throw ContactReadException(kReadFailed);
    }
    store.setAllStates(DS::Deleted);
    store.acceptChanges();
    // Entry ids start again with the new store: a file must not keep the
    // id of an earlier read, which another contact may hold now.
    EntryIDMap_.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int total = static_cast<int>(names.size());
    std::vector<int> read;
    try {
        int done = 0;
        for (const auto& name : names) {
            checkAborted("Outlook ReadAllContacts aborted");
            Document document;
            try {
                document = folder_.read(name);
            } catch (const std::exception& e) {
                NV_ERROR_LINE("[outlook]") << "[ReadAllContacts] " << e.what() << std::endl;
                throw ContactReadException(kReadFailed);
            }
            const Card* card = contactOf(document);
            if (!card) continue;
            OutlookContactTexts texts;
            readCardTexts(*card, texts);
            auto entry = store.newEntry();
            EntryIDMap_[name] = entry->id();
            readOutlookFields(*entry, texts);
            read.push_back(entry->id());
            command.notifyProgress(++done, total);
        }
    } catch (...) {
        // What was read counts as read: nothing of it may be written back as
        // new contacts by the next upload.
        store.setStates(read, DS::Unchanged);
        throw;
    }
    store.setStates(read, DS::Unchanged);
}

void OutlookObjects::SaveAllContacts(outlook::Device& device, drv::Command& command) {
    if (!connected_) return;
    DS::DataStore& store = device.data();
    std::vector<int> pending;
    store.idents(pending, DS::Modified | DS::New | DS::Deleted);
    const int total = static_cast<int>(pending.size());
    std::set<int> pendingSet(pending.begin(), pending.end());
    int done = 0;
    bool failed = false;
    std::vector<int> written;
    std::vector<int> erased;

    auto writeInto = [&](Document& document, Card& card, const std::string& name, DS::Entry& entry) {
        for (const char* property : {"Last Name", "First Name", "Company", "Job Title"}) capitalize(entry, property);
        OutlookContactTexts texts;
        writeOutlookFields(entry, texts);
        writeCardTexts(texts, card);
        folder_.write(name, document);
    };

    // Changed contacts, file by file.
    for (const auto& [name, id] : EntryIDMap_) {
        checkAborted("Outlook SaveAllContacts aborted");
        if (!pendingSet.count(id) || !store.hasEntry(id)) continue;
        auto entry = store.entry(id);
        if (entry->state() != DS::Modified) continue;
        pendingSet.erase(id);
        try {
            Document document = folder_.read(name);
            Card* card = contactOf(document);
            if (!card) throw std::runtime_error(name + " holds no contact");
            writeInto(document, *card, name, *entry);
            written.push_back(id);
            command.notifyProgress(++done, total);
        } catch (const pcstores::ContactStoreError& e) {
            std::error_code error;
            if (folder_.readable() && !std::filesystem::exists(folder_.path() / name, error) && !error) {
                // Deleted in the folder meanwhile: nothing to overwrite.
                written.push_back(id);
                continue;
            }
            NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << e.what() << std::endl;
            failed = true;
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << e.what() << std::endl;
            failed = true;
        }
    }
    // New contacts and removed ones.
    std::map<std::string, int> added;
    for (int id : pendingSet) {
        checkAborted("Outlook SaveAllContacts aborted");
        if (!store.hasEntry(id)) continue;
        auto entry = store.entry(id);
        try {
            if (entry->state() == DS::New) {
                const std::string uid = pcstores::ContactsFolder::newUid();
                const std::string name = pcstores::ContactsFolder::fileNameFor(uid);
                Document document;
                document.cards.push_back(vcard::newCard(uid));
                writeInto(document, document.cards.front(), name, *entry);
                added[name] = id;
                written.push_back(id);
                command.notifyProgress(++done, total);
            } else if (entry->state() == DS::Deleted) {
                for (const auto& [name, mapped] : EntryIDMap_) {
                    if (mapped == id) folder_.remove(name);
                }
                erased.push_back(id);
                command.notifyProgress(++done, total);
            } else {
                // A Modified entry whose file is not known: not written.
                written.push_back(id);
            }
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << e.what() << std::endl;
            failed = true;
        }
    }
    for (const auto& [name, id] : added) EntryIDMap_[name] = id;
    for (int id : erased) {
        for (auto it = EntryIDMap_.begin(); it != EntryIDMap_.end();) {
            it = it->second == id ? EntryIDMap_.erase(it) : std::next(it);
        }
        if (store.hasEntry(id)) store.removeEntry(id);
    }
    store.setStates(written, DS::Unchanged);
    if (failed) throw ContactSaveException(kSaveFailed);
}

}  // namespace lloutlook
