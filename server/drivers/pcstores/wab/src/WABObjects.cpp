/*
 * Keeps the entries of a device's data store and the cards of one vCard file in step. ReadContent
 * loads the file and makes a blank entry for each contact card, and ReadAllContacts, which must
 * follow it, fills them from that same document. SaveAllContacts loads the file afresh, carries
 * the changed entries into it and writes it back whole. Between these runs WABEntryIdMap_
 * remembers which card belongs to which entry. Changes seen by the file watch go to the attached
 * sink, which sinkLock_ guards together with the hooks.
 */
#include "wab/WABObjects.h"

#include <algorithm>
#include <set>

#include "comm/Logger.h"
#include "pcstores/FieldMapping.h"
#include "pcstores/VCardContact.h"
#include "wab/CommandException.h"

using comm::Mutex;

namespace llwab {
namespace {

using vcard::Card;

constexpr const char* kSaveFailed = "Contact Save Exception during saving WAB all contacts";

}  // namespace

WABObjects::WABObjects(std::filesystem::path path) : file_(std::move(path)) {}

// Ends the watch before the members go, since its callback uses this object.
WABObjects::~WABObjects() { detachDeviceSink(); }

bool WABObjects::open() {
    if (opened_) return true;
    // The file itself is made by the first save, but its folder must exist
    // to be watched.
    std::error_code error;
    // An error here is not reported by itself; the readable check and the watch below decide
    // whether opening succeeds.
    std::filesystem::create_directories(file_.path().parent_path(), error);
    if (!file_.readable()) return false;
    try {
        file_.watch([this] { onStoreChanged(); });
    } catch (const pcstores::ContactStoreError& e) {
        NV_ERROR_LINE("[wab]") << "[open] " << e.what() << std::endl;
        return false;
    }
    // Set only once the watch runs, so a failed open can be tried again by the next refresh, and a
    // second open does not add another watch.
    opened_ = true;
    return true;
}

void WABObjects::attachDeviceSink(wab::DeviceSink* sink) {
    Mutex::scoped_lock lock(sinkLock_);
    target_ = sink;
}

void WABObjects::detachDeviceSink() {
    {
        // The lock is released before unwatch: a notice under way takes the same lock, and waiting
        // for it while holding the lock would block both.
        Mutex::scoped_lock lock(sinkLock_);
        target_ = nullptr;
    }
    // Waits for a notice under way: afterwards none reaches the old sink.
    file_.unwatch();
}

void WABObjects::setHooks(Hooks hooks) {
    Mutex::scoped_lock lock(sinkLock_);
    hooks_ = std::move(hooks);
}

void WABObjects::onStoreChanged() {
    wab::DeviceSink* target = nullptr;
    std::function<void()> handled;
    {
        // Only the copies are made under the lock. The sink and the hook run without it, so they
        // may take their time or call back into this object.
        Mutex::scoped_lock lock(sinkLock_);
        target = target_;
        handled = hooks_.noticeHandled;
    }
    if (target) target->onSomethingChanged();
    if (handled) handled();
}

// Ends a read: entries made by it but not listed in read leave the store and the id map, and the
// listed ones become Unchanged. An empty list therefore drops every entry the read made.
void WABObjects::dropUnread(DS::DataStore& store, const std::vector<int>& read) {
    const std::set<int> kept(read.begin(), read.end());
    for (int id : created_) {
        if (kept.count(id)) continue;
        if (store.hasEntry(id)) store.removeEntry(id);
        WABEntryIdMap_.erase(id);
    }
    store.setStates(read, DS::Unchanged);
    created_.clear();
    createdCards_.clear();
}

bool WABObjects::ReadContent(wab::Device& device, drv::Command& /*command*/) {
    DS::DataStore& store = device.data();
    vcard::Document document;
    try {
        document = file_.load();
    } catch (const std::exception& e) {
        // What the store held stays: nothing of the file was read.
        throw wab::WABContactReadException(e.what());
    }
    // The old entries and their card references go only after the load succeeded, and together, so
    // that no reference outlives its entry.
    store.setAllStates(DS::Deleted);
    store.acceptChanges();
    WABEntryIdMap_.clear();
    created_.clear();
    createdCards_.clear();
    document_ = std::move(document);
    const std::vector<pcstores::CardRef> refs = pcstores::refsOf(document_);
    std::function<void()> entryMade;
    {
        Mutex::scoped_lock lock(sinkLock_);
        entryMade = hooks_.entryMade;
    }
    try {
        for (std::size_t i = 0; i < document_.cards.size(); ++i) {
            checkAborted("WAB ReadContent aborted");
            // Groups get no entry, but i still counts them, so refs[i] and the stored index keep
            // pointing at the right card. With a group at index 1, the second entry gets index 2.
            if (document_.cards[i].isGroup()) continue;
            const auto entry = store.newEntry();
            created_.push_back(entry->id());
            createdCards_.emplace_back(entry->id(), i);
            WABEntryIdMap_.emplace_hint(WABEntryIdMap_.end(), entry->id(), refs[i]);
            if (entryMade) entryMade();
        }
    } catch (...) {
        dropUnread(store, {});
        throw;
    }
    return true;
}

void WABObjects::ReadAllContacts(wab::Device& device, drv::Command& command) {
    DS::DataStore& store = device.data();
    std::vector<int> ids;
    store.idents(ids, DS::New);
    const int total = static_cast<int>(ids.size());
    std::vector<int> read;
    try {
        for (int id : ids) {
            checkAborted("WAB ReadAllContacts aborted");
            // Needs createdCards_ sorted by entry id, which holds while new entries get rising
            // ids. The pair (id, 0) sorts at or before the one for that id: with (5, 0) and (6,
            // 2), a search for 6 lands on (6, 2).
            const auto card = std::lower_bound(createdCards_.begin(), createdCards_.end(), std::make_pair(id, std::size_t{0}));
            if (card == createdCards_.end() || card->first != id) continue;
            WABContactTexts texts;
            readCardTexts(document_.cards[card->second], texts);
            auto entry = store.entry(id);
            readWABFields(*entry, texts);
            // Noted only after the fields are filled, so an entry whose reading throws counts as
            // unread and is dropped.
            read.push_back(id);
            command.notifyProgress(static_cast<int>(read.size()), total);
        }
    } catch (...) {
        // No entry that was not read may stay New: an upload would write it
        // as a blank contact.
        dropUnread(store, read);
        throw;
    }
    dropUnread(store, read);
}

void WABObjects::SaveAllContacts(wab::Device& device, drv::Command& command) {
    DS::DataStore& store = device.data();
    // Read again, so that what other programs changed since the download
    // is kept.
    vcard::Document document;
    try {
        document = file_.load();
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[wab]") << "Contact Save Exception: " << e.what() << std::endl;
        throw wab::WABContactSaveException(kSaveFailed);
    }
    std::map<pcstores::CardRef, std::size_t> positions;
    const std::vector<pcstores::CardRef> refs = pcstores::refsOf(document);
    // References tie the entries to the cards, since indexes shift when another program adds or
    // removes cards. If two references were equal, emplace would keep the first position.
    for (std::size_t i = 0; i < refs.size(); ++i) positions.emplace(refs[i], i);
    // Where each known entry's card lies in the file as it is now.
    std::map<int, std::size_t> at;
    for (const auto& [id, ref] : WABEntryIdMap_) {
        const auto position = positions.find(ref);
        if (position != positions.end()) at[id] = position->second;
    }

    std::vector<DS::EntryPtr> changed;
    store.entries(changed, DS::Modified | DS::New | DS::Deleted);
    const int total = static_cast<int>(changed.size());
    int done = 0;
    bool failed = false;
    std::vector<int> written;
    std::vector<int> deleted;
    std::set<std::size_t> dropped;
    for (const auto& entry : changed) {
        // Stands outside the inner try, so a cancel ends the upload instead of counting as one
        // failed contact. The file has not been written at this point.
        checkAborted("WAB SaveAllContacts aborted");
        try {
            WABContactTexts texts;
            writeWABFields(*entry, texts);
            const auto position = at.find(entry->id());
            switch (entry->state()) {
                case DS::Modified: {
                    // Caught below: this contact keeps its edit and state, and the loop goes on
                    // with the next.
                    if (position == at.end()) throw std::runtime_error("the contact is no longer in the address book");
                    writeCardTexts(texts, document.cards[position->second]);
                    break;
                }
                case DS::New: {
                    Card card = vcard::newCard(pcstores::ContactsFolder::newUid());
                    writeCardTexts(texts, card);
                    // Takes the index the card is about to get, so it must come before the
                    // push_back.
                    at[entry->id()] = document.cards.size();
                    document.cards.push_back(std::move(card));
                    break;
                }
                case DS::Deleted:
                    // A card that is already gone is no error here; the entry is still removed
                    // from the store.
                    if (position != at.end()) dropped.insert(position->second);
                    deleted.push_back(entry->id());
                    break;
                default:
                    continue;
            }
            if (entry->state() != DS::Deleted) written.push_back(entry->id());
            // Failed contacts do not count, so with one failure among three the last progress is 2
            // of 3.
            command.notifyProgress(++done, total);
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[wab]") << "Contact Save Exception: " << e.what() << std::endl;
            failed = true;
        }
    }
    std::vector<std::size_t> newPosition(document.cards.size());
    // With nothing to write or delete the file is left untouched.
    if (!written.empty() || !deleted.empty()) {
        std::vector<Card> kept;
        kept.reserve(document.cards.size());
        for (std::size_t i = 0; i < document.cards.size(); ++i) {
            // Maps each old index to the one after the removals. With four cards and index 1
            // dropped, the result is 0, 1, 1, 2: the last card moves from 3 to 2, and the value
            // for the dropped card is not used.
            newPosition[i] = kept.size();
            if (!dropped.count(i)) kept.push_back(std::move(document.cards[i]));
        }
        document.cards = std::move(kept);
        try {
            file_.save(document);
        } catch (const std::exception& e) {
            // Nothing was written: every entry keeps its state and its edit.
            NV_ERROR_LINE("[wab]") << "Contact Save Exception: " << e.what() << std::endl;
            throw wab::WABContactSaveException(kSaveFailed);
        }
        // The cards are found again in the file as it is now.
        const std::vector<pcstores::CardRef> savedRefs = pcstores::refsOf(document);
        for (const auto& [id, position] : at) {
            // Covers unchanged entries too, as dropping or editing cards may alter the references
            // of others.
            if (!dropped.count(position)) WABEntryIdMap_[id] = savedRefs[newPosition[position]];
        }
    }
    store.setStates(written, DS::Unchanged);
    for (int id : deleted) {
        if (store.hasEntry(id)) store.removeEntry(id);
        WABEntryIdMap_.erase(id);
    }
    // Thrown last, so that the contacts that did succeed are saved and settled first.
    if (failed) throw wab::WABContactSaveException(kSaveFailed);
}

}  // namespace llwab
