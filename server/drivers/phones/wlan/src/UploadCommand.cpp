/*
 * Sends the store's pending changes to the handset: deletions first, then changed entries, then
 * new ones. An entry the handset accepts is removed or becomes Unchanged at once, so the states
 * show at any moment what is still to be sent. Refusals don't stop the run; they are collected in
 * Run and reported after the remaining entries have had their turn. A cancel gives up the rest,
 * while a lost connection leaves it pending.
 */
#include "TimeOut.h"
#include "wlan/Commands.h"

using comm::AbortedException;

namespace wlan {

struct UploadCommand::Run {
    Run(Device& d, DirExMessager& m, DS::DataStore& s)
        : device(d),
          messager(m),
          store(s),
          rows(d.shape().columns, d.shape().numberColumns, s.schema().fields()) {}

    Device& device;
    DirExMessager& messager;
    DS::DataStore& store;
    EntryRowWriter rows;  // for every entry written
    int done = 0;
    int total = 0;
    int held = 0;  // entries the handset holds, as far as this side knows
    bool full = false;
    bool refusedDelete = false;
    std::vector<int> failed;  // refused by the handset: they leave the store

    void dropFailed() {
        for (int id : failed)
            if (store.hasEntry(id)) store.removeEntry(id);
        failed.clear();
    }
};

namespace {

// The ids are collected up front, so the loops over them can remove entries and change states as
// they go.
std::vector<int> idents(const DS::DataStore& store, std::uint16_t mask) {
    std::vector<int> ids;
    store.idents(ids, mask);
    return ids;
}

// An entry that never reached the handset has no index there.
bool hasHandsetIndex(const DS::Entry& entry) {
    std::u16string index;
    entry.getOrEmpty("Index", index);
    return !index.empty();
}

}  // namespace

void UploadCommand::execute() {
    auto device = this->device();
    auto messager = device->messager(nullptr);
    if (isCanceling()) throw AbortedException("Upload has been canceled");
    DS::DataStore& store = device->data();
    Run run(*device, *messager, store);
    // Counted before any state changes. Each of these entries makes one call to step(), so 2
    // deleted, 3 changed and 1 new give a total of 6, which the progress reaches at the end.
    run.total = static_cast<int>(idents(store, DS::Modified | DS::New | DS::Deleted).size());
    bool completed = false;
    try {
        completed = failOnTimeOut(*device, [&] {
            deleteEntries(run);
            // Counted after the deletions: deleted entries are gone by now, and those whose
            // deletion was refused are Unchanged again and count. New ones are left out until they
            // are written.
            run.held = static_cast<int>(idents(store, DS::Unchanged | DS::Modified).size());
            writeChanged(run);
            writeNew(run);
        });
    } catch (const AbortedException&) {
        run.dropFailed();
        if (isCanceling()) {
            // Cancelled by the user: what was not written is given up.
            store.removeEntriesInState(DS::Deleted);
            store.removeEntriesInState(DS::New);
            store.acceptChanges();
        }
        // An abort that isn't a cancel gets here with only the refused entries dropped; the others
        // keep their states for the next upload.
        throw;
    } catch (...) {
        // The connection failed: what was not written stays to be written.
        run.dropFailed();
        throw;
    }
    // Must be read before dropFailed(), which empties the list.
    const bool refused = !run.failed.empty() || run.refusedDelete;
    run.dropFailed();
    // The handset closed the connection during a time-out: no error, but also no acceptChanges(),
    // so unsent entries stay pending.
    if (!completed) return;
    store.acceptChanges();
    // Checked first because a full address book also leaves refused entries, and would otherwise
    // be reported as a plain write error.
    if (run.full) throw CommandException("Write error - Full addressbook", kErrorFullAddressBook);
    if (refused) throw CommandException("Write error", kErrorWrite);
}

// Called after an entry is dealt with, so a cancel takes effect between entries and the finished
// one already has its outcome recorded.
void UploadCommand::step(Run& run) {
    if (isCanceling()) throw AbortedException("Upload has been canceled");
    notifyProgress(++run.done, run.total);
}

void UploadCommand::deleteEntries(Run& run) {
    for (int id : idents(run.store, DS::Deleted)) {
        auto entry = run.store.entry(id);
        if (!hasHandsetIndex(*entry)) {
            run.store.removeEntry(id);
        } else {
            run.messager.delete_entry_send(*entry);
            if (run.messager.readDeleteResponse() == 0) {
                run.store.removeEntry(id);
            } else {
                // Still on the handset, so still in the store.
                entry->setState(DS::Unchanged);
                run.refusedDelete = true;
            }
        }
        step(run);
    }
}

void UploadCommand::writeChanged(Run& run) {
    for (int id : idents(run.store, DS::Modified)) {
        auto entry = run.store.entry(id);
        run.messager.write_entry_send(*entry, false, run.rows);
        if (run.messager.readWriteResponse(*entry) != 0)
            run.failed.push_back(id);
        else
            entry->setState(DS::Unchanged);
        step(run);
    }
}

void UploadCommand::writeNew(Run& run) {
    const PhoneBookShape& shape = run.device.shape();
    for (int id : idents(run.store, DS::New)) {
        auto entry = run.store.entry(id);
        // Once the handset is full, the remaining new entries are failed without being sent, but
        // still counted as progress.
        if (run.full) {
            run.failed.push_back(id);
        } else {
            ++run.held;
            run.messager.write_entry_send(*entry, true, run.rows);
            if (run.messager.readWriteResponse(*entry) != 0) {
                // The count includes the entry just tried. With a capacity of 200 and 200 held, a
                // refusal finds 201 and means full; with 150 held it finds 151, so only this entry
                // fails and the next is tried.
                if (shape.capacity < run.held) run.full = true;
                run.failed.push_back(id);
                --run.held;
            } else {
                entry->setState(DS::Unchanged);
            }
        }
        step(run);
    }
}

}  // namespace wlan
