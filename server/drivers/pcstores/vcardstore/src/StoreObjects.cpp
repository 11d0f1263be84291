/*
 * Moves contacts between a store's files and the device's data store. A download takes two calls
 * in order: ReadContent loads the files and empties the data store, then ReadAllContacts fills the
 * entries. They share the loaded files and the list of made entries, which dropUnread clears at
 * the end. The map from entry id to file and card outlives the download, and SaveAllContacts uses
 * it to find the card of each changed entry. An upload first builds all new file contents in
 * memory, then writes them, then updates the map and the entry states. Change notices reach the
 * sink through a pointer guarded by a lock.
 */
#include "vcardstore/StoreObjects.h"

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

#include "CardPlace.h"
#include "comm/Logger.h"
#include "contactstores/contact_stores.h"
#include "vcardstore/CommandException.h"

using comm::Mutex;

namespace vcardstore {

StoreObjects::StoreObjects(const StoreKind& kind, const std::filesystem::path& location)
    : kind_(kind), place_(CardPlace::make(kind.cardsLive, location)) {}

// The watch callback holds this object's address, so the watch has to end before the members go.
StoreObjects::~StoreObjects() { detachDeviceSink(); }

const std::filesystem::path& StoreObjects::path() const { return place_->path(); }

bool StoreObjects::watching() const { return place_->watched(); }

void StoreObjects::logError(const std::string& what) const {
    NV_ERROR_LINE(std::string(kind_.logTag)) << what << std::endl;
}

bool StoreObjects::open() {
    if (opened_) return true;
    if (!place_->ready()) return false;
    try {
        // If watching fails, the object stays unopened, and a later refresh of the unavailable
        // device tries again.
        place_->watch([this] { onStoreChanged(); });
    } catch (const pcstores::ContactStoreError& e) {
        logError(std::string("[open] ") + e.what());
        return false;
    }
    opened_ = true;
    return true;
}

void StoreObjects::attachDeviceSink(DeviceSink* sink) {
    Mutex::scoped_lock lock(sinkLock_);
    target_ = sink;
}

void StoreObjects::detachDeviceSink() {
    {
        // The lock is given back before unwatch() is called. That call waits for a notice under
        // way, and the notice takes the same lock in onStoreChanged, so holding it here could
        // block both for good.
        Mutex::scoped_lock lock(sinkLock_);
        target_ = nullptr;
    }
    // Waits for a notice under way: afterwards none reaches the old sink.
    place_->unwatch();
}

void StoreObjects::setHooks(Hooks hooks) {
    Mutex::scoped_lock lock(sinkLock_);
    hooks_ = std::move(hooks);
}

void StoreObjects::onStoreChanged() {
    DeviceSink* target = nullptr;
    std::function<void()> handled;
    {
        // Target and hook are copied under the lock but called without it, so a notice handler
        // does not hold up others that need the lock. The sink stays valid during the call because
        // detachDeviceSink waits for the notice to end.
        Mutex::scoped_lock lock(sinkLock_);
        target = target_;
        handled = hooks_.noticeHandled;
    }
    if (target) target->onSomethingChanged();
    if (handled) handled();
}

std::vector<StoreObjects::LoadedFile> StoreObjects::loadFiles(const std::vector<std::string>& names) {
    std::vector<LoadedFile> files;
    files.reserve(names.size());
    CardTextReader reader(kind_.schema, kind_.lineBreaks);
    for (const auto& name : names) {
        // The look at the cancel stays outside the try block, or the catch below would take a
        // cancel for an unreadable file.
        checkAborted(kind_.abortedMakingEntries);
        try {
            // Each card is read whole and let go while it is at hand: what
            // stays is what the entries need of it.
            LoadedFile file{name, {}, {}, {}};
            pcstores::CardRefs refs;
            place_->readEach(name, [&](const vcard::Card& card) {
                file.refs.push_back(refs.next(card));
                file.groups.push_back(card.isGroup());
                if (file.groups.back()) {
                    // A group gets an empty place so that refs, groups and texts share one index.
                    // With the cards contact, group, contact, the second contact is at index 2 in
                    // all three lists.
                    file.texts.addEmpty();
                } else {
                    file.texts.add(reader, card);
                }
            });
            files.push_back(std::move(file));
        } catch (const std::exception& e) {
            if (kind_.unreadableFile == UnreadableFile::FailsTheDownload) {
                throw ContactReadException(kind_.readFailed.empty() ? std::string(e.what())
                                                                   : std::string(kind_.readFailed));
            }
            // One file another program left broken keeps no one from the
            // rest; it stays as it is, since no entry stands for it.
            logError("[ReadAllContacts] " + name + ": " + e.what());
        }
    }
    return files;
}

void StoreObjects::makeEntry(DS::DataStore& store, std::size_t file, std::size_t card) {
    const auto entry = store.newEntry();
    // The entry is noted as soon as it exists, so that dropUnread can remove it if a later step
    // throws. The file must already be in loaded_, since the card's reference is taken from there.
    made_.push_back({entry->id(), file, card});
    contacts_.emplace_hint(contacts_.end(), entry->id(), Contact{loaded_[file].name, loaded_[file].refs[card]});
    if (entryMade_) entryMade_();
}

void StoreObjects::readContact(DS::DataStore& store, int id, std::size_t file, std::size_t card,
                               std::vector<int>& read, int total, drv::Command& command) {
    kind_.readContact(*store.entry(id), loaded_[file].texts.at(card));
    // The id counts as read only after the entry was filled, so a failure while filling leaves it
    // to dropUnread. Progress counts filled contacts: three contacts and one group end at 3 of 4
    // when the total counts every card, and at 3 of 3 otherwise.
    read.push_back(id);
    command.notifyProgress(static_cast<int>(read.size()), total);
}

void StoreObjects::dropUnread(DS::DataStore& store, const std::vector<int>& read) {
    // Every entry made was read, as any download that ends well has it.
    if (read.size() != made_.size()) {
        const std::set<int> kept(read.begin(), read.end());
        for (const Made& made : made_) {
            if (kept.count(made.id)) continue;
            if (store.hasEntry(made.id)) store.removeEntry(made.id);
            contacts_.erase(made.id);
        }
    }
    store.setStates(read, DS::Unchanged);
    made_.clear();
    loaded_.clear();
}

bool StoreObjects::ReadContent(Device& device, drv::Command& /*command*/) {
    DS::DataStore& store = device.data();
    {
        Mutex::scoped_lock lock(sinkLock_);
        entryMade_ = hooks_.entryMade;
    }
    std::vector<std::string> names;
    try {
        names = place_->names();
    } catch (const std::exception& e) {
        logError(std::string("[ReadContent] ") + e.what());
        throw ContactReadException(kind_.readFailed.empty() ? std::string(e.what()) : std::string(kind_.readFailed));
    }
    // A store whose unreadable file fails the download reads everything
    // before it lets go of what the data store held.
    const bool readFirst = kind_.unreadableFile == UnreadableFile::FailsTheDownload;
    std::vector<LoadedFile> files;
    // For such a store, a failure or cancel while loading leaves the data store, and the cards
    // known for its entries, untouched.
    if (readFirst) files = loadFiles(names);
    // Marking every entry Deleted and accepting that empties the data store without touching a
    // file, because the removals are no longer pending for an upload.
    store.setAllStates(DS::Deleted);
    store.acceptChanges();
    // Entry ids start again with the new store: a card must not keep the
    // id of an earlier read, which another contact may hold now.
    contacts_.clear();
    made_.clear();
    loaded_.clear();
    if (kind_.pauseBeforeReading.count() > 0) std::this_thread::sleep_for(kind_.pauseBeforeReading);
    // When the files are loaded only here, the data store is already empty, and a cancel during
    // the load leaves it so.
    loaded_ = readFirst ? std::move(files) : loadFiles(names);
    // A kind that reads contact by contact makes its entries in ReadAllContacts, so made_ stays
    // empty until then.
    if (kind_.reading != Reading::EntriesFirstThenContacts) return true;
    try {
        for (std::size_t file = 0; file < loaded_.size(); ++file) {
            const auto& groups = loaded_[file].groups;
            for (std::size_t card = 0; card < groups.size(); ++card) {
                checkAborted(kind_.abortedMakingEntries);
                if (!groups[card]) makeEntry(store, file, card);
            }
        }
    } catch (...) {
        // No entry has been filled yet, so the empty list removes all those made so far and clears
        // the loaded files too.
        dropUnread(store, {});
        throw;
    }
    return true;
}

// Fills the entries from the files ReadContent loaded, without going back to disk. Both ways of
// reading share one list of filled ids, which decides on every exit what the data store keeps.
void StoreObjects::ReadAllContacts(Device& device, drv::Command& command) {
    DS::DataStore& store = device.data();
    int total = 0;
    for (const auto& file : loaded_) {
        for (const bool group : file.groups) {
            if (kind_.progressTotal == ProgressTotal::EveryCard || !group) ++total;
        }
    }
    std::vector<int> read;
    try {
        if (kind_.reading == Reading::EntriesFirstThenContacts) {
            for (const Made& made : made_) {
                checkAborted(kind_.abortedReading);
                readContact(store, made.id, made.file, made.card, read, total, command);
            }
        } else {
            for (std::size_t file = 0; file < loaded_.size(); ++file) {
                const auto& groups = loaded_[file].groups;
                for (std::size_t card = 0; card < groups.size(); ++card) {
                    checkAborted(kind_.abortedReading);
                    if (groups[card]) continue;
                    makeEntry(store, file, card);
                    // makeEntry has just put this card's entry at the end of made_.
                    readContact(store, made_.back().id, file, card, read, total, command);
                }
            }
        }
    } catch (...) {
        // No entry that was not read may stay New: an upload would write it
        // as a blank contact.
        dropUnread(store, read);
        throw;
    }
    dropUnread(store, read);
}

// What one file's upload does to it.
struct StoreObjects::FileChange {
    // The file's new bytes; none when nothing in it changes.
    std::optional<std::string> bytes;
    bool removeFile = false;
    bool failed = false;
    std::vector<int> done;  // written or erased once the file is
    std::vector<int> failedIds;  // each failed on its own, the file written all the same
    // Each kept card's reference once the file is replaced, by its old one.
    std::map<pcstores::CardRef, pcstores::CardRef> moved;
    // The cards of New entries, once the file is replaced.
    std::map<int, pcstores::CardRef> added;
};

// Works out the new content of one file in memory and leaves the disk alone. A fresh file starts
// from an empty document; any other is read again, so that cards and edits another program added
// since the download are carried over. A failure of one entry goes to failedIds, while a failure
// to read or write the document as a whole sets failed and stops there.
StoreObjects::FileChange StoreObjects::changeFile(DS::DataStore& store, const std::string& name,
                                                  const std::vector<int>& ids, bool fresh,
                                                  const std::map<int, std::string>& uids) {
    FileChange change;
    vcard::Document document;
    if (!fresh) {
        try {
            document = place_->read(name);
        } catch (const std::exception& e) {
            if (!place_->gone(name)) {
                logError(std::string("Contact Save Exception: ") + e.what());
                change.failed = true;
                return change;
            }
            // Deleted meanwhile: every card of it is gone.
        }
    }
    // Taken before new cards are appended, so refs.size() is the number of cards the file held.
    // The steps below use it to tell old cards from new ones.
    const auto refs = pcstores::refsOf(document);
    std::map<pcstores::CardRef, std::size_t> positions;
    for (std::size_t i = 0; i < refs.size(); ++i) positions.emplace(refs[i], i);
    std::set<std::size_t> dropped;
    std::map<int, std::size_t> appended;
    bool changed = false;
    for (int id : ids) {
        auto entry = store.entry(id);
        try {
            if (entry->state() == DS::New) {
                vcard::Card card = vcard::newCard(uids.at(id));
                kind_.writeContact(*entry, card);
                // The index is taken before the card is appended. If writeContact throws, neither
                // has happened and the document has no half-made card.
                appended[id] = document.cards.size();
                document.cards.push_back(std::move(card));
            } else {
                const auto known = contacts_.find(id);
                // An entry without a known card and one whose card is no longer in the file both
                // end up at positions.end() and are treated alike.
                const auto position = known == contacts_.end() ? positions.end() : positions.find(known->second.card);
                if (position == positions.end()) {
                    // A Deleted entry passes for either kind of store, since its card is already
                    // gone as wanted.
                    if (entry->state() != DS::Deleted && kind_.goneCard == GoneCard::FailsTheUpload) {
                        throw std::runtime_error("the contact is no longer in " + place_->path().string());
                    }
                    // A card gone meanwhile gets no operation.
                    change.done.push_back(id);
                    // This skips setting changed, so a file whose entries all lost their cards is
                    // not rewritten, although the entries still count as done.
                    continue;
                }
                if (entry->state() == DS::Deleted) {
                    dropped.insert(position->second);
                } else {
                    kind_.writeContact(*entry, document.cards[position->second]);
                }
            }
            changed = true;
            change.done.push_back(id);
        } catch (const std::exception& e) {
            logError(std::string("Contact Save Exception: ") + e.what());
            change.failedIds.push_back(id);
        }
    }
    // The done and failed ids still go back to the caller. With no bytes and no removal, it leaves
    // the file and its known references as they are.
    if (!changed) return change;
    std::vector<vcard::Card> kept;
    std::vector<std::size_t> keptFrom;
    std::vector<std::size_t> newPosition(document.cards.size());
    // Example: cards A, B, C with B deleted and a new D appended give kept A, C, D. Then keptFrom
    // is 0, 2, 3 and newPosition is 0, 1, 1, 2, so C's old reference maps to the new one at 1 and
    // D gets the one at 2.
    for (std::size_t i = 0; i < document.cards.size(); ++i) {
        newPosition[i] = kept.size();
        if (dropped.count(i)) continue;
        keptFrom.push_back(i);
        kept.push_back(std::move(document.cards[i]));
    }
    document.cards = std::move(kept);
    if (document.cards.empty() && place_->removesEmptyFiles()) {
        change.removeFile = true;
        // The moved map stays empty here, which makes the caller forget every card of the file
        // once it is removed.
        return change;
    }
    try {
        change.bytes = vcard::write(document);
    } catch (const std::exception& e) {
        logError(std::string("Contact Save Exception: ") + e.what());
        change.failed = true;
        return change;
    }
    const auto newRefs = pcstores::refsOf(document);
    for (std::size_t i = 0; i < newRefs.size(); ++i) {
        // An index beyond the old cards belongs to an appended one, which has no old reference to
        // map from.
        if (keptFrom[i] < refs.size()) change.moved[refs[keptFrom[i]]] = newRefs[i];
    }
    for (const auto& [id, position] : appended) change.added[id] = newRefs[newPosition[position]];
    return change;
}

// Works in three stages: sort the pending entries by file, build each file's change, then write
// and settle. A cancel is looked for only in the first two, so it leaves the files and the entry
// states as they were. Once writing begins, the method goes on to the end, so that both stay in
// step.
void StoreObjects::SaveAllContacts(Device& device, drv::Command& command) {
    DS::DataStore& store = device.data();
    std::vector<int> pending;
    store.idents(pending, DS::Modified | DS::New | DS::Deleted);
    const int total = static_cast<int>(pending.size());
    const bool oneFile = kind_.cardsLive == CardsLive::InOneFile;

    // The changed, new and removed contacts, file by file; in the book every
    // entry is its file's, known or not.
    std::map<std::string, std::vector<int>> byFile;
    std::set<std::string> fresh;
    std::map<int, std::string> uids;
    std::vector<int> unknown;
    for (int id : pending) {
        checkAborted(kind_.abortedSaving);
        const auto state = store.entry(id)->state();
        const auto known = contacts_.find(id);
        if (state == DS::New) {
            // The uid is kept because changeFile must put the same one into the card, and in a
            // folder the file name is made from it.
            const std::string& uid = uids[id] = pcstores::ContactsFolder::newUid();
            const std::string name = place_->fileForNewCard(uid);
            // The book is not fresh even for new contacts: it has to be read first, or writing it
            // would lose the cards it holds.
            if (!oneFile) fresh.insert(name);
            byFile[name].push_back(id);
        } else if (known != contacts_.end()) {
            byFile[known->second.file].push_back(id);
        } else if (oneFile) {
            byFile[place_->names().front()].push_back(id);
        } else {
            // No card is known for it: no operation, and committed.
            unknown.push_back(id);
        }
    }
    std::map<std::string, FileChange> changes;
    for (const auto& [name, ids] : byFile) {
        checkAborted(kind_.abortedSaving);
        changes.emplace(name, changeFile(store, name, ids, fresh.count(name) != 0, uids));
    }

    std::vector<pcstores::Replacement> replacements;
    for (auto& [name, change] : changes) {
        // Moving the text out leaves the optional itself set, so has_value() further down still
        // tells that this file was to be replaced.
        if (!change.failed && change.bytes) replacements.push_back({name, std::move(*change.bytes)});
    }
    for (const auto& [name, why] : place_->writeAll(replacements)) {
        logError(std::string("Contact Save Exception: ") + why);
        changes[name].failed = true;
    }
    for (auto& [name, change] : changes) {
        if (change.failed || !change.removeFile) continue;
        try {
            place_->remove(name);
        } catch (const std::exception& e) {
            logError(std::string("Contact Save Exception: ") + e.what());
            // Marking the file as failed keeps its Deleted entries pending, so the next upload
            // tries the removal again.
            change.failed = true;
        }
    }

    // Only what is on disk now counts as written.
    bool failed = false;
    int done = 0;
    std::vector<int> written;
    std::vector<int> erased;
    for (int id : unknown) (store.entry(id)->state() == DS::Deleted ? erased : written).push_back(id);
    // The cards are found again in the files as they are now.
    for (auto it = contacts_.begin(); it != contacts_.end();) {
        const auto change = changes.find(it->second.file);
        if (change == changes.end() || change->second.failed ||
            !(change->second.removeFile || change->second.bytes.has_value())) {
            ++it;
            continue;
        }
        const auto moved = change->second.moved.find(it->second.card);
        if (moved == change->second.moved.end()) {
            it = contacts_.erase(it);
        } else {
            it->second.card = moved->second;
            ++it;
        }
    }
    for (const auto& [name, change] : changes) {
        if (change.failed) {
            failed = true;
            continue;
        }
        if (!change.failedIds.empty()) failed = true;
        // New cards are added only after the loop above. Their references are already the new
        // ones, and that loop would not find them in moved and would erase them.
        for (const auto& [id, card] : change.added) contacts_[id] = Contact{name, card};
        for (int id : change.done) {
            (store.entry(id)->state() == DS::Deleted ? erased : written).push_back(id);
            // Failed entries and those without a known card are not reported, so the count may end
            // below the total: 5 pending with 1 failed end at 4 of 5.
            command.notifyProgress(++done, total);
        }
    }
    // Entries are removed only now, after the loops that still ask for their state.
    for (int id : erased) {
        contacts_.erase(id);
        if (store.hasEntry(id)) store.removeEntry(id);
    }
    store.setStates(written, DS::Unchanged);
    // Thrown last, once the written entries are settled, so that a repeated upload handles only
    // what is still pending.
    if (failed) throw ContactSaveException(std::string(kind_.saveFailed));
}

}  // namespace vcardstore
