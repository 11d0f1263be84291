/*
 * Carries out the driver's work on one paired phone: keeping its device in line with the port
 * setting, probing, opening and closing it, and copying the phone book in both directions. The
 * commands meet in the device's state, its link, its entry count and its in-step flag. Opening
 * registers the store's fields and allows the two transfers, and a download gives each entry the
 * position by which an upload later overwrites or deletes it on the phone. An exchange that breaks
 * off without an answer clears the flag, and uploads are then refused until another download has
 * set it again.
 */
#include "ktl500/Commands.h"

#include <algorithm>
#include <vector>

#include "comm/ComPipeLayer.h"
#include "comm/Logger.h"
#include "comm/SafeBufferQueue.h"
#include "comm/TextConversion.h"
#include "ktl500/CommandException.h"
#include "phonesettings/PairingSettings.h"

using comm::TimeOutException;
using comm::toAnsiString;
using comm::Utf8ToWide;

#define KTL500_ERROR_LINE NV_ERROR_LINE("[KTL500]")

namespace ktl500 {
namespace {

// One mask for both needsCount and writeEntries, so that the count is asked for on behalf of the
// same entries that are then written.
constexpr std::uint16_t kToWrite = DS::New | DS::Modified;

// The refresh runs now, so that the device's state is current when the
// search ends; the worker later finds it done and drops it.
void refreshInline(Device& device) {
    auto refresh = device.refreshState();
    refresh->start(refresh, false);
    refresh->process();
}

// The port text must be set before the refresh, which probes the device's port; it is also the uid
// that GetDeviceListCommand compares later.
void addDevice(Driver& driver, const std::string& port, const char16_t* name) {
    auto device = driver.addDevice(driver.nextDeviceId(), name);
    device->setPortText(port);
    device->start();
    refreshInline(*device);
}

// Guards the transfers, which use the device's link; any state but opened fails with 1520 before a
// request is sent.
void requireOpened(Device& device) {
    if (device.state() != ProviderOpened) throw CommandException("Device not opened", kErrorState);
}

// The phone answered that its book is not open: the link is of no use.
[[noreturn]] void bookClosedOnPhone(Device& device) {
    // The state changes before the throw, so the device no longer counts as opened and
    // RefreshStateCommand, which skips opened devices, will probe the port again.
    device.releaseLink();
    device.setState(ProviderNotAvail);
    throw CommandException("Protocol error - Device not opened", kErrorNotOpenOnPhone);
}

void registerSchema(Device& device) {
    DS::Schema& schema = device.data().schema();
    // The value type doubles as the mark that the schema is complete, so opening the device again
    // adds no field twice.
    if (schema.types().has(kValueType)) return;
    schema.types().add(kValueType, u"", kValueTypeMaxLength);
    for (const auto& column : device.columns()) schema.addField(column.first, kValueType);
    // The index is a field of the store only: entryRow goes through the columns, and the position
    // is handed to the phone beside the row.
    schema.addField(kIndexProperty, kValueType);
}

// No value means that the phone has not given the entry a place yet; writeEntries then appends it,
// and deleteEntries has nothing to delete on the phone.
std::optional<std::uint16_t> position(const DS::Entry& entry) {
    if (entry.isNull(kIndexProperty)) return std::nullopt;
    std::u16string index;
    entry.get(kIndexProperty, index);
    return static_cast<std::uint16_t>(convertTypes(toAnsiString(index)));
}

void setPosition(DS::Entry& entry, std::uint16_t position) {
    entry.set(kIndexProperty, Utf8ToWide(std::to_string(position)));
}

// Reads the count and takes the entries that follow it off the line, so
// that none is taken for the answer of a later request.
void readCount(Device& device) {
    KTLDirExchange& link = device.link();
    std::uint16_t count = 0;
    const std::uint8_t status = link.Read(count);
    if (status == 1) bookClosedOnPhone(device);
    if (status != 0) throw CommandException("Error while requesting entries from device", kErrorBase + status);
    link.SkipReadData(count);
    // Stored last, so that an exception on the way leaves the count unknown and the next upload
    // asks again.
    device.entryCount() = count;
}

// The code page to write an entry in: the one its text came in, else the
// one the phone's texts use.
RowCodePage codePageOf(Device& device, int id) {
    const auto known = device.entryCodePages().find(id);
    return known != device.entryCodePages().end() ? known->second : device.phoneCodePage();
}

// Overwriting an entry at its known position needs no count. Appending one does, as the count is
// its position, and so does deleting one that is on the phone, as the count tells which entry
// moves into the hole.
bool needsCount(DS::DataStore& store) {
    std::vector<DS::EntryPtr> entries;
    store.entries(entries, kToWrite);
    for (const auto& entry : entries) {
        if (entry->isNull(kIndexProperty)) return true;
    }
    store.entries(entries, DS::Deleted);
    for (const auto& entry : entries) {
        if (!entry->isNull(kIndexProperty)) return true;
    }
    return false;
}

std::string entryRow(const Device& device, const DS::Entry& entry, RowCodePage codePage) {
    const KTLColumns& columns = device.columns();
    NarrowCSVparser::Row row(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // A null field stays without a value instead of becoming empty text, so rowValue can tell
        // the two apart.
        std::optional<std::u16string> value;
        if (!entry.isNull(columns[k].first)) {
            std::u16string text;
            entry.get(columns[k].first, text);
            value = std::move(text);
        }
        row[k] = rowValue(value, columns[k].first == kDefaultDialProperty, codePage);
    }
    NarrowCSVparser writer = entryRowWriter(static_cast<std::int32_t>(columns.size()));
    writer.addRow(row);
    std::string text;
    writer.write(text);
    return text;
}

}  // namespace

// The failures of one upload: the entries the phone refused or that had
// no name, and the last status it refused with.
struct UploadCommand::Failures {
    std::vector<int> ids;
    std::uint8_t lastStatus = 0;

    void add(int id, std::uint8_t status) {
        ids.push_back(id);
        // An entry without a name is added with status 0 and must not wipe out a status the phone
        // gave earlier.
        if (status != 0) lastStatus = status;
    }
};

// Compares the paired port with the one device there may be. With the same port it is only
// refreshed; going from COM3 to COM5 stops and removes it and adds another under the replacement
// name. An emptied port only removes it, and as no device is left then, the next port starts with
// the first name again.
void GetDeviceListCommand::execute() {
    std::vector<int> ids;
    driver().idents(ids);
    std::string port;
    readComPort(port);
    const char16_t* name = Device::kFirstName;
    if (!ids.empty()) {
        auto device = driver().findDevice(ids.front());
        if (!port.empty() && device->uid() == port) {
            refreshInline(*device);
            return;
        }
        device->stop();
        driver().removeDevice(ids.front());
        name = Device::kReplacementName;
    }
    if (!port.empty()) addDevice(driver(), port, name);
}

void RefreshStateCommand::execute() {
    auto device = this->device();
    // An open device holds the port through its link, so it is not probed.
    if (device->state() == ProviderOpened) return;
    try {
        device->releaseLink();
        // Only whether the pipe can be built matters; it is dropped at once so that the port is
        // free for a later open.
        device->buildPipe().reset();
        device->setState(ProviderClosed);
    } catch (const std::exception& e) {
        KTL500_ERROR_LINE << "[RefreshStateCommand] " << e.what() << std::endl;
        device->setState(ProviderNotAvail);
        throw;
    }
}

void OpenCommand::execute() {
    auto device = this->device();
    try {
        device->connect();
    } catch (const TimeOutException&) {
        device->setState(ProviderNotAvail);
        throw CommandException("Time Out", kErrorTimeOut);
    }
    // Opened is set only after the schema is registered; if that throws, the device stays closed
    // and the transfers refuse to run.
    device->setState(ProviderClosed);
    registerSchema(*device);
    device->setState(ProviderOpened);
}

void CloseCommand::execute() {
    auto device = this->device();
    const ABProviderStates state = device->state();
    // Closing a device that is already closed is accepted; any other state but opened fails with
    // 1520.
    if (state != ProviderClosed && state != ProviderOpened) throw CommandException("Device not opened", kErrorState);
    device->releaseLink();
    device->setState(ProviderClosed);
}

// Asks for the count, empties the store and then reads that many entries, numbering them from 0.
// The store is touched only after the phone has accepted the request, so a refusal or a timeout
// before that leaves the old entries in place.
void DownloadCommand::execute() {
    auto device = this->device();
    requireOpened(*device);
    try {
        KTLDirExchange& link = device->link();
        std::uint16_t count = 0;
        const std::uint8_t status = link.Read(count);
        if (status == 1) bookClosedOnPhone(*device);
        if (status != 0) throw CommandException("Error while requesting entries from device", kErrorBase + status);
        device->entryCount() = count;

        DS::DataStore& store = device->data();
        store.setAllStates(DS::Deleted);
        store.acceptChanges();
        // From here until the reading has ended in order, the store's positions can't be relied
        // on; a timeout leaves the flag cleared.
        device->setInStep(false);
        device->entryCodePages().clear();
        device->phoneCodePage() = RowCodePage::Utf8;
        const KTLColumns& columns = device->columns();
        std::string text;
        std::uint16_t read = 0;
        try {
            for (; read < count; ++read) {
                if (isCanceling()) break;
                link.ReadData(text);
                NarrowCSVparser parser = entryRowReader(static_cast<std::int32_t>(columns.size()));
                parser.parse(text);
                // Text without a row, or with several, is not an entry; the exception passes
                // through the handler below, which clears the line first.
                if (parser.rowCount() != 1)
                    throw CommandException("Parsing CSV file - error line number == 0 ", kErrorParse);
                const NarrowCSVparser::Row row = parser.getRow(0);
                const RowCodePage codePage = rowCodePage(text);
                // One text that is not UTF-8 settles the page for new entries. Later UTF-8 texts
                // don't switch it back, since plain ASCII is valid UTF-8 too and proves nothing.
                if (codePage != RowCodePage::Utf8) device->phoneCodePage() = codePage;
                auto entry = store.newEntry();
                for (std::size_t k = 0; k < columns.size(); ++k) {
                    // Empty fields stay null, which is what the name check in writeEntries looks
                    // for.
                    if (!row[k].empty()) entry->set(columns[k].first, rowText(row[k], codePage));
                }
                device->entryCodePages()[entry->id()] = codePage;
                setPosition(*entry, read);
                // Set after the fields, so that the next upload doesn't take the entry for a new
                // one.
                entry->setState(DS::Unchanged);
            }
        } catch (const TimeOutException&) {
            throw;  // the phone went quiet: nothing left to take off the line
        } catch (...) {
            // The entries read hold their positions; the rest of the
            // phone's answer must not be taken for the next request's.
            link.SkipReadData(static_cast<std::uint16_t>(count - read - 1));
            // With 10 entries announced and a failure at read = 4, positions 0 to 3 are in the
            // store, the fifth entry is used up and 10 - 4 - 1 = 5 are skipped.
            device->setInStep(true);
            throw;
        }
        // Cancelled or whole: every entry read has the phone's position. A
        // download that lost an entry ran out of time waiting for the last.
        if (read < count) link.SkipReadData(static_cast<std::uint16_t>(count - read));
        // After a cancel the count still covers the whole phone book: with 4 of 10 entries read, a
        // new entry is written at position 10 and not over one that was left out.
        device->setInStep(true);
    } catch (const TimeOutException&) {
        // A device that was closed in the meantime is expected to go quiet, so this is not
        // reported as an error.
        if (device->state() == ProviderClosed) return;
        device->releaseLink();
        device->setState(ProviderNotAvail);
        throw CommandException("Time Out", kErrorTimeOut);
    }
}

void UploadCommand::execute() {
    auto device = this->device();
    requireOpened(*device);
    if (!device->inStep()) {
        throw CommandException(
            "The phone book was not read completely from the phone since an exchange with it broke off; download it "
            "again before uploading",
            kErrorState);
    }
    DS::DataStore& store = device->data();
    try {
        // Positions of new entries and of moved ones follow from the count:
        // one that was never read is asked for, never guessed.
        if (!device->entryCount() && needsCount(store)) readCount(*device);
        Failures failures;
        // Writes come before deletes, so changed entries go to their positions before any delete
        // moves them. A cancel returns without accepting the changes: finished entries are already
        // recorded, and the others keep their state for the next upload.
        if (!writeEntries(*device, failures)) return;
        if (!deleteEntries(*device, failures)) return;
        if (!failures.ids.empty()) {
            for (int id : failures.ids) {
                if (isCanceling()) return;
                store.removeEntry(id);
            }
            // The last refusal decides the code: statuses 3 and then 5 give 1505, while nameless
            // entries alone give 1500.
            throw CommandException("Error while writing/deleting entries to device", kErrorBase + failures.lastStatus);
        }
        // Also clears out the deleted entries that deleteEntries passed over because they had no
        // position.
        store.acceptChanges();
    } catch (const TimeOutException&) {
        // The phone may have carried out the request whose answer was lost.
        device->setInStep(false);
        if (device->state() == ProviderClosed) return;
        device->setState(ProviderNotAvail);
        throw CommandException("Time Out", kErrorTimeOut);
    } catch (const CommandException&) {
        throw;  // the phone answered every request
    } catch (...) {
        // For instance a lost frame: whether the phone carried out the request is unknown, so
        // positions can't be used until the next download.
        device->setInStep(false);
        throw;
    }
}

bool UploadCommand::writeEntries(Device& device, Failures& failures) {
    DS::DataStore& store = device.data();
    std::vector<int> ids;
    store.idents(ids, kToWrite);
    // New entries are appended in the order of their ids.
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        if (isCanceling()) return false;
        auto entry = store.entry(id);
        if (entry->isNull(kLastNameProperty) && entry->isNull(kFirstNameProperty)) {
            failures.add(id, 0);
            continue;
        }
        const std::optional<std::uint16_t> known = position(*entry);
        // The count is known here, because needsCount reports any entry without a position and the
        // count is read before the first write.
        const std::uint16_t at = known ? *known : *device.entryCount();
        const std::uint8_t status = device.link().Write(at, entryRow(device, *entry, codePageOf(device, id)));
        if (status == 1) bookClosedOnPhone(device);
        if (status != 0) {
            failures.add(id, status);
            continue;
        }
        // Only an entry the phone took has a place there.
        if (!known) {
            setPosition(*entry, at);
            // With a count of 7, a new entry goes to position 7 and the count becomes 8. Had the
            // phone refused it, the next new entry would be tried at 7 again, leaving no gap.
            ++*device.entryCount();
        }
        entry->setState(DS::Unchanged);
    }
    return true;
}

bool UploadCommand::deleteEntries(Device& device, Failures& failures) {
    DS::DataStore& store = device.data();
    std::vector<int> ids;
    store.idents(ids, DS::Deleted);
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        if (isCanceling()) return false;
        auto entry = store.entry(id);
        // Read afresh for each entry, because an earlier delete in this loop may have moved it.
        const std::optional<std::uint16_t> at = position(*entry);
        if (!at) continue;
        const std::uint8_t status = device.link().Delete(*at);
        if (status == 1) bookClosedOnPhone(device);
        if (status != 0) {
            failures.add(id, status);
            continue;
        }
        store.removeEntry(id);
        // The phone fills the hole with its last entry.
        const std::uint16_t last = static_cast<std::uint16_t>(*device.entryCount() - 1);
        // With 5 entries, deleting position 1 makes the entry at 4 take position 1, and the count
        // drops to 4. Deleting position 4 itself moves nothing.
        if (*at != last) {
            std::vector<DS::EntryPtr> entries;
            // Entries still waiting for deletion are searched too: if one of them was the last,
            // its own delete must go to the new position.
            store.entries(entries, DS::Unchanged | DS::New | DS::Modified | DS::Deleted);
            for (const auto& other : entries) {
                if (position(*other) == last) {
                    setPosition(*other, *at);
                    break;
                }
            }
        }
        --*device.entryCount();
    }
    return true;
}

}  // namespace ktl500
