/*
 * Opens, closes, loads and saves the one temporary store. A download parses the file into the live
 * data store beside the entries already there, then drops the old set on success or the new set on
 * failure. An upload writes to a new file, puts it on disk and only then swaps it in. Both need an
 * opened device and share its file state: a download that cannot read the file marks it
 * Unreadable, and uploads are then refused until a later download succeeds.
 */
#include "temporary_storage/Commands.h"

#include <system_error>
#include <vector>

#include "EntryXml.h"
#include "comm/Logger.h"
#include "temporary_storage/CommandException.h"
#include "temporary_storage/StoreFile.h"
#include "temporary_storage/StoreXml.h"
#include "temporary_storage/TemporaryStoreReader.h"
#include "temporary_storage/TemporaryStoreWriter.h"

using comm::AbortedException;

namespace temporary_storage {
namespace {

constexpr const char* kNotOpened = "Device not opened";
constexpr std::uint16_t kNotDeleted = DS::Unchanged | DS::Modified | DS::New;
constexpr std::uint16_t kAll = kNotDeleted | DS::Deleted;

// With closedToo, ProviderClosed passes as well, so opening or closing twice is no error; any
// other state throws 1612.
void requireState(Device& device, bool closedToo) {
    const ABProviderStates state = device.state();
    if (state == ProviderOpened || (closedToo && state == ProviderClosed)) return;
    throw CommandException(kNotOpened, kErrorNotOpened);
}

// The store then holds exactly the given entries, all Unchanged.
void keepOnly(DS::DataStore& store, const std::vector<int>& replaced) {
    // The marking must come before acceptChanges, which removes what is marked Deleted. With old
    // ids 1 and 2 and newly read ids 3 and 4, only 3 and 4 remain.
    store.setStates(replaced, DS::Deleted);
    store.acceptChanges();
}

// Undoes a download that could not read the whole file.
void dropInserted(DS::DataStore& store, const std::vector<int>& inserted) {
    for (int id : inserted) {
        if (store.hasEntry(id)) store.removeEntry(id);
    }
}

void writeEntries(TemporaryStoreWriter& writer, DS::DataStore& store) {
    std::vector<DS::EntryPtr> entries;
    store.entries(entries, kNotDeleted);
    const auto fields = store.schema().fields();
    // Each property's opening tag, escaped once for all entries.
    std::vector<std::string> openings;
    for (const auto& field : *fields) openings.push_back("<ABPROPERTY name=\"" + escapeXml(field.first.str()) + "\">");
    writer.writeRaw(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes" ?><ABENTRIES>)");
    EntryXml values;
    for (const auto& entry : entries) {
        // The whole entry is converted before its first tag is written. An unpaired surrogate
        // throws a plain runtime_error here, which passes the system_error handlers of the upload;
        // the unclosed writer then leaves the old file in place.
        values.take(*entry, *fields);
        writer.writeRaw("<ABENTRY>");
        values.forEachValue([&](std::size_t field, std::string_view value) {
            // The position comes from the same field list that openings was built from, so the two
            // must stay in the same order.
            writer.writeRaw(openings[field]);
            writer.writeRaw(value);
            writer.writeRaw("</ABPROPERTY>");
        });
        writer.writeRaw("</ABENTRY>");
    }
    writer.writeRaw("</ABENTRIES>");
}

// An upload that no download preceded (after a restart, say) must not
// replace a damaged file either: the file is read through, into a store of
// its own, before anything overwrites it. An absent file is fine.
void checkReadable(Device& device, const std::filesystem::path& path) {
    std::error_code error;
    // Only a definite "not there" counts as absent. When the query itself fails, error is set and
    // the read below decides.
    if (!std::filesystem::exists(path, error) && !error) {
        device.setFileState(Device::StoreFileState::Whole);
        return;
    }
    DS::DataStore scratch;
    // The reader takes its field list from the store's schema when it is constructed, so the
    // schema must be copied first.
    scratch.schema() = device.data().schema();
    try {
        // This read cannot be cancelled, so an abort is never mistaken for a damaged file.
        TemporaryStoreReader(scratch).read(path, [] { return false; });
    } catch (const std::exception& e) {
        NV_ERROR_LINE("[temporary_storage]") << "[checkReadable] " << e.what() << std::endl;
        device.setFileState(Device::StoreFileState::Unreadable);
        return;
    }
    device.setFileState(Device::StoreFileState::Whole);
}

}  // namespace

void GetDeviceListCommand::execute() {
    std::vector<int> ids;
    driver().idents(ids);
    Driver::DevicePtr device;
    if (ids.empty()) {
        const int id = driver().nextDeviceId();
        device = driver().addDevice(id, Device::kName);
        // Only a newly made device is started, which registers its contact layout; later searches
        // reuse the first id.
        device->start();
    } else {
        device = driver().findDevice(ids.front());
    }
    // Left to the worker, which runs it once this search has ended.
    auto refresh = device->refreshState(device->id());
    refresh->start(refresh, false);
}

void RefreshStateCommand::execute() {
    auto device = this->device();
    // An opened device stays opened through a repeated search; otherwise the next download or
    // upload would fail with 1612.
    if (device->state() != ProviderOpened) device->setState(ProviderClosed);
}

void OpenCommand::execute() {
    auto device = this->device();
    requireState(*device, true);
    device->setState(ProviderOpened);
}

void CloseCommand::execute() {
    auto device = this->device();
    requireState(*device, true);
    device->setState(ProviderClosed);
}

void DownloadCommand::execute() {
    auto device = this->device();
    requireState(*device, false);
    DS::DataStore& store = device->data();
    std::vector<int> previous;
    // Listed before the reader adds anything, so that it names just the entries to be replaced.
    store.idents(previous, kAll);
    const auto path = getDataFolder(device->uid());
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) {
        // No file means an empty store: the old entries go and nothing takes their place.
        keepOnly(store, previous);
        device->setFileState(Device::StoreFileState::Whole);
        return;
    }
    TemporaryStoreReader reader(store);
    try {
        reader.read(path, [this] { return isCanceling(); });
    } catch (const AbortedException&) {
        // A cancel says nothing about the file, so the file state stays as it was.
        dropInserted(store, reader.inserted());
        throw;
    } catch (...) {
        dropInserted(store, reader.inserted());
        device->setFileState(Device::StoreFileState::Unreadable);
        throw;
    }
    keepOnly(store, previous);
    device->setFileState(Device::StoreFileState::Whole);
}

void UploadCommand::execute() {
    auto device = this->device();
    requireState(*device, false);
    const auto path = getDataFolder(device->uid());
    if (device->fileState() == Device::StoreFileState::Unchecked) checkReadable(*device, path);
    // checkReadable reports a damaged file only through the state, not by throwing, so this test
    // has to follow it.
    if (device->fileState() == Device::StoreFileState::Unreadable) {
        throw CommandException("The store file could not be read; it is kept as it is until it is repaired or removed",
                               kErrorStoreFile);
    }
    std::unique_ptr<TemporaryStoreWriter> writer;
    try {
        writer = std::make_unique<TemporaryStoreWriter>(path);
    } catch (const std::system_error& e) {
        NV_ERROR_LINE("[temporary_storage]") << "[writeStoreFile] " << e.what() << std::endl;
        throw CommandException("Can't open output file for writing", kErrorStoreFile);
    }
    try {
        writeEntries(*writer, device->data());
        // Synced before a cancel is looked at last, so that one arriving
        // while the data goes to disk still keeps the old file.
        writer->seal();
        // On false the command ends without an error and the writer is destroyed unclosed, which
        // keeps the old file; the file state is not touched.
        if (!replaceStoreFile(*writer)) return;
        device->setFileState(Device::StoreFileState::Whole);
    } catch (const std::system_error& e) {
        NV_ERROR_LINE("[temporary_storage]") << "[writeStoreFile] " << e.what() << std::endl;
        throw CommandException("Can't write output file", kErrorStoreFile);
    }
}

bool UploadCommand::replaceStoreFile(TemporaryStoreWriter& writer) {
    if (!beginCommit()) return false;
    // This can still throw std::system_error, which execute turns into code 1600.
    writer.close();
    return true;
}

}  // namespace temporary_storage
