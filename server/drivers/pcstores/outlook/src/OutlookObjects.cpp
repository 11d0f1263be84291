/*
 * Moves contacts between a folder of vCard files and a device's data store. Until connectOutlook
 * has succeeded, reading and saving return without doing anything. A read empties the store, makes
 * an entry for each card that is not a group, and notes in EntryIDMap_ which file and card the
 * entry came from. A save finds the cards to change through that map and rebuilds it from what
 * reached the disk. Changes by other programs arrive through the folder's watch and go to the
 * attached sink, whose pointer sinkLock_ guards.
 */
#include "outlook/OutlookObjects.h"

#include <chrono>
#include <optional>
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

// Every text read loses its line breaks, but the department and the
// notes, which may hold several lines.
void stripReadTexts(OutlookContactTexts& texts) {
    for (const auto& field : OutlookFieldMap::textFields()) {
        if (field.text == &OutlookContactTexts::department || field.text == &OutlookContactTexts::comment) continue;
        texts.*field.text = lloutlook::stripLineBreaks(texts.*field.text);
    }
    texts.anniversaryDate = lloutlook::stripLineBreaks(texts.anniversaryDate);
}

// A text that reads as the card's own once its line breaks are removed
// was not changed: the card keeps its lines.
void keepUnstripped(const Card& card, OutlookContactTexts& texts) {
    // Say a card's text is "Main St", a line feed and "Floor 2", so the entry was given "Main
    // StFloor 2". If the entry still says that, the text with its line feed goes back to the card.
    // Any other text counts as an edit and stays as it is.
    OutlookContactTexts own;
    readCardTexts(card, own);
    for (const auto& field : OutlookFieldMap::textFields()) {
        if (field.text == &OutlookContactTexts::department || field.text == &OutlookContactTexts::comment) continue;
        if (texts.*field.text == lloutlook::stripLineBreaks(own.*field.text)) texts.*field.text = own.*field.text;
    }
}

// Changes the entry itself, not just the text on its way to the card, so that the data store
// agrees with the file afterwards.
void capitalize(DS::Entry& entry, const char* property) {
    std::u16string text;
    entry.getOrEmpty(property, text);
    if (text.empty()) return;
    const std::u16string upper = capitalizeFirst(text);
    if (upper != text) entry.set(property, upper);
}

}  // namespace

std::u16string stripLineBreaks(const std::u16string& text) {
    std::u16string result;
    result.reserve(text.size());
    for (char16_t c : text) {
        if (c != u'\r' && c != u'\n') result += c;
    }
    return result;
}

std::u16string capitalizeFirst(const std::u16string& text) {
    // Only a to z are raised: "anna" becomes "Anna", while a text that starts with an accented
    // letter or a digit comes back unchanged.
    if (text.empty() || text.front() < u'a' || text.front() > u'z') return text;
    std::u16string result = text;
    result.front() = static_cast<char16_t>(result.front() - u'a' + u'A');
    return result;
}

OutlookObjects::OutlookObjects(std::filesystem::path folder) : folder_(std::move(folder)) {}

// The watch calls back into this object, so it has to end before the members go.
OutlookObjects::~OutlookObjects() { detachDeviceSink(); }

// May be called again: once connected, it returns true without starting a second watch. connected_
// is set only after the watch stands, so a failed attempt can be repeated by a later refresh.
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
        // The lock is released before unwatch. A notice under way may be waiting for it in
        // onStoreChanged, and waiting for that notice with the lock held would never end.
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
    // The sink is called without the lock, so its work holds up nobody who needs sinkLock_. It
    // must be detached before it is destroyed, as the copied pointer does not keep it alive.
    if (target) target->onSomethingChanged();
}

// Works in two passes: all files are parsed first, so that the total is known at the first
// progress notice, and then the cards become entries.
void OutlookObjects::ReadAllContacts(outlook::Device& device, drv::Command& command) {
    if (!connected_) return;
    DS::DataStore& store = device.data();
    std::vector<std::string> names;
    try {
        // The names are fetched before the store is emptied, so a folder that cannot be listed
        // leaves the earlier contacts in place.
        names = folder_.names();
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[outlook]") << "[ReadAllContacts] " << e.what() << std::endl;
        throw ContactReadException(kReadFailed);
    }
    store.setAllStates(DS::Deleted);
    store.acceptChanges();
    // Entry ids start again with the new store: a card must not keep the
    // id of an earlier read, which another contact may hold now.
    EntryIDMap_.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::pair<std::string, Document>> files;
    files.reserve(names.size());
    int total = 0;
    for (const auto& name : names) {
        checkAborted("Outlook ReadAllContacts aborted");
        try {
            Document document = folder_.read(name);
            // Groups count as items too, as they are items of the folder.
            total += static_cast<int>(document.cards.size());
            files.emplace_back(name, std::move(document));
        } catch (const std::exception& e) {
            // One file another program left broken keeps no one from the
            // rest; it stays as it is, since no entry stands for it.
            NV_ERROR_LINE("[outlook]") << "[ReadAllContacts] " << name << ": " << e.what() << std::endl;
        }
    }
    std::vector<int> read;
    try {
        for (const auto& [name, document] : files) {
            const auto refs = pcstores::refsOf(document);
            for (std::size_t i = 0; i < document.cards.size(); ++i) {
                checkAborted("Outlook ReadAllContacts aborted");
                // Groups make no entry although they are in the total: with three contacts and one
                // group, progress ends at 3 of 4.
                if (document.cards[i].isGroup()) continue;
                OutlookContactTexts texts;
                readCardTexts(document.cards[i], texts);
                stripReadTexts(texts);
                auto entry = store.newEntry();
                // The file name and the card's reference together lead SaveAllContacts back to
                // this card.
                EntryIDMap_[EntryID{name, refs[i]}] = entry->id();
                readOutlookFields(*entry, texts);
                read.push_back(entry->id());
                command.notifyProgress(static_cast<int>(read.size()), total);
            }
        }
    } catch (...) {
        // What was read counts as read: nothing of it may be written back as
        // new contacts by the next upload.
        store.setStates(read, DS::Unchanged);
        throw;
    }
    store.setStates(read, DS::Unchanged);
}

// The order matters. The texts are made from the entry, so capitalising comes first, and
// keepUnstripped needs the card's old texts, so it runs before writeCardTexts replaces them.
void OutlookObjects::writeContact(Card& card, DS::Entry& entry) {
    for (const char* property : {"Last Name", "First Name", "Company", "Job Title"}) capitalize(entry, property);
    OutlookContactTexts texts;
    writeOutlookFields(entry, texts);
    keepUnstripped(card, texts);
    writeCardTexts(texts, card);
}

// What a save will do to one file, worked out before anything is written. With bytes the file is
// replaced, with removeFile it is erased, and with neither it stays. If failed is set, its entries
// keep their state and remain pending for the next upload.
struct OutlookObjects::FileChange {
    // The file's new bytes; none when nothing in it changes.
    std::optional<std::string> bytes;
    bool removeFile = false;
    bool failed = false;
    std::vector<int> done;  // written or erased once the file is
    // Each card's reference once the file is replaced, by its old one.
    std::map<pcstores::CardRef, pcstores::CardRef> moved;
};

// Applies the entries' changes to a parsed copy of one file and writes nothing to disk. The pairs
// hold an entry id and the card's reference as EntryIDMap_ knows it.
OutlookObjects::FileChange OutlookObjects::changeFile(DS::DataStore& store, const std::string& name,
                                                      const std::vector<std::pair<int, pcstores::CardRef>>& contacts) {
    FileChange change;
    Document document;
    try {
        document = folder_.read(name);
    } catch (const std::exception& e) {
        std::error_code error;
        // The file counts as deleted only if the folder is readable and the check clearly finds no
        // file. A broken file or a folder out of reach is a failure instead, so that its changes
        // are not taken as done.
        if (folder_.readable() && !std::filesystem::exists(folder_.path() / name, error) && !error) {
            // Deleted in the folder meanwhile: nothing to overwrite or remove.
            for (const auto& contact : contacts) change.done.push_back(contact.first);
            return change;
        }
        NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << e.what() << std::endl;
        change.failed = true;
        return change;
    }
    const auto refs = pcstores::refsOf(document);
    std::map<pcstores::CardRef, std::size_t> positions;
    for (std::size_t i = 0; i < refs.size(); ++i) positions.emplace(refs[i], i);
    std::set<std::size_t> dropped;
    bool changed = false;
    for (const auto& [id, card] : contacts) {
        auto entry = store.entry(id);
        const auto position = positions.find(card);
        // A card gone meanwhile gets no operation.
        if (position != positions.end()) {
            if (entry->state() == DS::Deleted) {
                // The card is only marked here, since erasing it at once would shift the positions
                // of the cards behind it.
                dropped.insert(position->second);
            } else {
                writeContact(document.cards[position->second], *entry);
            }
            changed = true;
        }
        change.done.push_back(id);
    }
    if (!changed) return change;
    std::vector<Card> kept;
    std::vector<std::size_t> keptFrom;
    for (std::size_t i = 0; i < document.cards.size(); ++i) {
        if (dropped.count(i)) continue;
        // With cards 0, 1 and 2 and card 1 dropped, keptFrom is {0, 2}. The second new reference
        // is then filed under the old reference of card 2.
        keptFrom.push_back(i);
        kept.push_back(std::move(document.cards[i]));
    }
    document.cards = std::move(kept);
    // Groups are cards too, so a file that still holds one is rewritten and not removed.
    if (document.cards.empty()) {
        change.removeFile = true;
        return change;
    }
    const auto newRefs = pcstores::refsOf(document);
    for (std::size_t i = 0; i < newRefs.size(); ++i) change.moved[refs[keptFrom[i]]] = newRefs[i];
    change.bytes = vcard::write(document);
    return change;
}

// Runs in three stages: prepare every file's change in memory, write to the folder, then record
// the result. Aborting is checked only in the first stage, while the folder and EntryIDMap_ are
// still as they were.
void OutlookObjects::SaveAllContacts(outlook::Device& device, drv::Command& command) {
    if (!connected_) return;
    DS::DataStore& store = device.data();
    std::vector<int> pending;
    store.idents(pending, DS::Modified | DS::New | DS::Deleted);
    const int total = static_cast<int>(pending.size());
    const std::set<int> pendingSet(pending.begin(), pending.end());

    // The changed and removed contacts, file by file.
    std::map<std::string, std::vector<std::pair<int, pcstores::CardRef>>> byFile;
    std::set<int> known;
    for (const auto& [contact, id] : EntryIDMap_) {
        if (!pendingSet.count(id) || !store.hasEntry(id)) continue;
        // An entry marked as new is left to the loop for new contacts below, even if the map holds
        // its id.
        if (store.entry(id)->state() == DS::New) continue;
        byFile[contact.file].emplace_back(id, contact.card);
        known.insert(id);
    }
    std::map<std::string, FileChange> changes;
    for (const auto& [name, contacts] : byFile) {
        checkAborted("Outlook SaveAllContacts aborted");
        changes.emplace(name, changeFile(store, name, contacts));
    }
    // New contacts, a file each; an entry whose card is not known gets no
    // operation and is committed.
    std::map<std::string, int> added;
    std::vector<int> unknown;
    std::vector<int> unknownDeleted;
    for (int id : pendingSet) {
        checkAborted("Outlook SaveAllContacts aborted");
        if (known.count(id) || !store.hasEntry(id)) continue;
        auto entry = store.entry(id);
        // A changed or deleted entry that the map does not know has no card to act on. It is only
        // sorted by what has to happen to it in the store.
        if (entry->state() != DS::New) {
            (entry->state() == DS::Deleted ? unknownDeleted : unknown).push_back(id);
            continue;
        }
        const std::string uid = pcstores::ContactsFolder::newUid();
        const std::string name = pcstores::ContactsFolder::fileNameFor(uid);
        Document document;
        document.cards.push_back(vcard::newCard(uid));
        FileChange change;
        try {
            writeContact(document.cards.front(), *entry);
            change.bytes = vcard::write(document);
            // A new contact has no earlier reference, so an empty one serves as the key. The new
            // map takes the value from the first element of moved.
            change.moved[pcstores::CardRef{}] = pcstores::refsOf(document).front();
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << e.what() << std::endl;
            change.failed = true;
        }
        change.done.push_back(id);
        added[name] = id;
        changes.emplace(name, std::move(change));
    }

    std::vector<pcstores::Replacement> replacements;
    for (auto& [name, change] : changes) {
        // Moving the string out leaves the optional set, so the check further down still sees that
        // this file had new bytes.
        if (!change.failed && change.bytes) replacements.push_back({name, std::move(*change.bytes)});
    }
    // The result names the files that could not be written. Each is marked as failed, and the
    // others still count.
    for (const auto& [name, why] : folder_.writeAll(replacements)) {
        NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << why << std::endl;
        changes[name].failed = true;
    }
    for (auto& [name, change] : changes) {
        if (change.failed || !change.removeFile) continue;
        try {
            // A file that cannot be removed fails alone, and the loop goes on with the next.
            folder_.remove(name);
        } catch (const std::exception& e) {
            NV_ERROR_LINE("[outlook]") << "[SaveAllContacts] " << e.what() << std::endl;
            change.failed = true;
        }
    }

    // Only what is on disk now counts as written.
    bool failed = false;
    int done = 0;
    std::vector<int> written = unknown;
    std::vector<int> erased = unknownDeleted;
    std::map<EntryID, int> map;
    // Carries the known cards over to the new map. Cards in untouched or failed files keep their
    // reference, those in a rewritten file get their new one, and those dropped from it or lost
    // with a removed file fall out.
    for (const auto& [contact, id] : EntryIDMap_) {
        const auto change = changes.find(contact.file);
        if (change == changes.end() || change->second.failed || (!change->second.bytes && change->second.moved.empty())) {
            if (change == changes.end() || !change->second.removeFile || change->second.failed) map[contact] = id;
            continue;
        }
        const auto moved = change->second.moved.find(contact.card);
        if (moved != change->second.moved.end()) map[EntryID{contact.file, moved->second}] = id;
    }
    for (const auto& [name, id] : added) {
        const auto& change = changes[name];
        if (!change.failed) map[EntryID{name, change.moved.begin()->second}] = id;
    }
    for (const auto& [name, change] : changes) {
        if (change.failed) {
            failed = true;
            continue;
        }
        for (int id : change.done) {
            (store.entry(id)->state() == DS::Deleted ? erased : written).push_back(id);
            command.notifyProgress(++done, total);
        }
    }
    const std::set<int> gone(erased.begin(), erased.end());
    // An erased entry can still be in the map if its card or file was already gone and nothing was
    // rewritten, so its id is taken out here.
    for (auto it = map.begin(); it != map.end();) it = gone.count(it->second) ? map.erase(it) : std::next(it);
    EntryIDMap_ = std::move(map);
    for (int id : erased) {
        if (store.hasEntry(id)) store.removeEntry(id);
    }
    store.setStates(written, DS::Unchanged);
    // Thrown last, after all that succeeded has been recorded, so a repeated upload does not write
    // those contacts a second time.
    if (failed) throw ContactSaveException(kSaveFailed);
}

}  // namespace lloutlook
