#include "ktl410/Commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "UploadRows.h"
#include "comm/Logger.h"
#include "comm/TextConversion.h"
#include "ktl410/CommandException.h"
#include "ktl410/TransferCsv.h"
#include "phonesettings/PairingSettings.h"
#include "platform/replacement_file.h"

using comm::toAnsiString;
using comm::Utf8ToWide;

#define KTL_ERROR_LINE NV_ERROR_LINE("[KTL410]")

namespace ktl {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kLive = DS::Unchanged | DS::Modified | DS::New;

// The refresh runs now, so that the device's state is current when the
// search ends; the worker later finds it done and drops it.
void refreshInline(Device& device) {
    auto refresh = device.refreshState();
    refresh->start(refresh, false);
    refresh->process();
}

void addDevice(Driver& driver, const std::string& path) {
    auto device = driver.addDevice(driver.nextDeviceId(), Device::kName);
    device->setPairedPath(path);
    device->start();
    refreshInline(*device);
}

// The path a transfer works on: only an open device with a checked path.
std::string transferPath(Device& device) {
    const auto path = device.currentPath();
    if (device.state() != ProviderOpened || !path) throw CommandException("Device not opened", kErrorState);
    return *path;
}

// As Utf8ToWide, into a text the caller keeps; most values are ASCII and
// are widened byte by byte.
void toWide(const std::string& narrow, std::u16string& wide) {
    const std::size_t end = std::min(narrow.find('\0'), narrow.size());
    unsigned char any = 0;
    for (std::size_t i = 0; i < end; ++i) any |= static_cast<unsigned char>(narrow[i]);
    if (any >= 0x80) {
        wide = Utf8ToWide(narrow);
        return;
    }
    wide.resize(end);
    for (std::size_t i = 0; i < end; ++i) wide[i] = static_cast<char16_t>(narrow[i]);
}

int lineBufferSize(const KTLColumns& columns) { return kLineBytesPerColumn * static_cast<int>(columns.size()); }

// The whole file as it is on disk, read by the checks of the phone's
// software: what is missing, a folder, or cannot be opened is refused.
std::string readTransferFile(const fs::path& path) {
    std::ifstream file;
    try {
        file.open(path, std::ios::in | std::ios::binary);
        if (!fs::exists(path)) throw CommandException("Path does not exist", kErrorNoPath);
        if (fs::is_directory(path)) throw CommandException("This is directory, not a file", kErrorBadPath);
        if (!file.is_open()) throw CommandException("Can't open input file for reading", kErrorOpenFile);
    } catch (const fs::filesystem_error& e) {
        KTL_ERROR_LINE << "[readTransferFile] " << e.what() << std::endl;
        throw CommandException("Can't open input file for reading", kErrorOpenFile);
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(length, 0)), '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

void emptyStore(DS::DataStore& store) {
    store.setAllStates(DS::Deleted);
    store.acceptChanges();
}

void registerSchema(Device& device) {
    DS::Schema& schema = device.data().schema();
    if (schema.types().has(kValueType)) return;
    schema.types().add(kValueType, u"", kValueTypeMaxLength);
    for (const auto& column : device.columns()) schema.addField(column.first, kValueType);
    schema.addField(kIndexProperty, kValueType);
}

// A row the phone cannot read, longer than its line buffer, fails the
// upload as the buffer overflowing would.
void checkLine(std::size_t bytes, std::size_t lineBytes) {
    if (bytes > lineBytes) throw std::runtime_error("Source buffer to small");
}

// How many entries an upload reads between two looks at a cancel.
constexpr std::size_t kEntriesPerCancelCheck = 64;

// How far ahead of the entry being read the next ones are fetched.
constexpr std::size_t kEntriesAhead = 4;

// Asks for the whole of an entry to be brought near, without waiting.
void fetch(const DS::Entry& entry) {
    const auto* bytes = reinterpret_cast<const char*>(&entry);
    constexpr std::size_t kLine = 64;
    for (std::size_t at = 0; at < sizeof(DS::Entry); at += kLine) __builtin_prefetch(bytes + at);
}

// The entries an upload writes, in the order of the file: those with an
// "Index" by index, then the others by id.
class UploadOrder {
public:
    UploadOrder(const std::vector<DS::EntryPtr>& entries, UploadRows& rows) : entries_(entries) {
        keys_.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Key key{static_cast<std::uint32_t>(i), false, entries_[i]->id()};
            key.indexed = rows.index(*entries_[i], key.value);
            keys_.push_back(key);
        }
        std::sort(keys_.begin(), keys_.end());
        const auto twice = std::adjacent_find(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
            return a.indexed && b.indexed && a.value == b.value;
        });
        if (twice != keys_.end()) throw std::runtime_error("Index already exists");
    }

    std::size_t size() const { return keys_.size(); }
    const DS::Entry& operator[](std::size_t i) const { return *entries_[keys_[i].entry]; }

private:
    struct Key {
        std::uint32_t entry;  // in entries_
        bool indexed;
        int value;  // the index, or the id of an entry without one
        bool operator<(const Key& other) const {
            if (indexed != other.indexed) return indexed;
            return value < other.value;
        }
    };

    const std::vector<DS::EntryPtr>& entries_;  // by id
    std::vector<Key> keys_;
};

}  // namespace

void GetDeviceListCommand::execute() {
    std::vector<int> ids;
    driver().idents(ids);
    std::string path;
    readTransferFilePath(path);
    if (!ids.empty()) {
        auto device = driver().findDevice(ids.front());
        if (!path.empty() && device->uid() == path) {
            refreshInline(*device);
            return;
        }
        device->stop();
        driver().removeDevice(ids.front());
    }
    if (!path.empty()) addDevice(driver(), path);
}

void RefreshStateCommand::execute() {
    auto device = this->device();
    try {
        const std::string path = device->uid();
        try {
            checkPairedPath(path);
        } catch (const PathError& e) {
            KTL_ERROR_LINE << "[RefreshStateCommand] " << e.what() << std::endl;
            throw CommandException("Paired file path is incorect", kErrorBadPath);
        }
        device->setCurrentPath(path);
        if (device->state() != ProviderOpened) device->setState(ProviderClosed);
    } catch (const CommandException&) {
        device->setState(ProviderNotAvail);
        throw;
    }
}

void OpenCommand::execute() {
    auto device = this->device();
    const ABProviderStates state = device->state();
    if (state != ProviderClosed && state != ProviderOpened) throw CommandException("Device not closed", kErrorState);
    registerSchema(*device);
    device->setState(ProviderOpened);
}

void CloseCommand::execute() {
    auto device = this->device();
    const ABProviderStates state = device->state();
    if (state != ProviderClosed && state != ProviderOpened) throw CommandException("Device not opened", kErrorState);
    device->setState(ProviderClosed);
}

void DownloadCommand::execute() {
    auto device = this->device();
    const fs::path path = transferPath(*device);
    std::error_code error;
    if (!fs::exists(path, error) && !error) {
        // Nothing on disk that an upload could destroy.
        device->setHoldsWholeFile(true);
        return;
    }
    const std::string bytes = readTransferFile(path);
    DS::DataStore& store = device->data();
    device->setHoldsWholeFile(false);
    emptyStore(store);

    KTLColumns& columns = device->columns();
    const auto columnCount = static_cast<std::int32_t>(columns.size());
    const std::size_t bufferSize = static_cast<std::size_t>(lineBufferSize(columns));
    // Each entry's texts are set at once, by the schema's field order.
    const auto fields = store.schema().fields();
    constexpr std::size_t kNoField = static_cast<std::size_t>(-1);
    std::vector<std::size_t> fieldOf(columns.size(), kNoField);
    std::size_t indexField = kNoField;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        const std::string& name = (*fields)[i].first.str();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (name == columns[k].first) fieldOf[k] = i;
        }
        if (name == kIndexProperty) indexField = i;
    }
    std::vector<std::u16string> wideTexts(columns.size() + 1);
    DS::Entry::TextViews texts(fields->size());
    NarrowCSVparser parser = transferLineReader(columnCount);
    std::size_t begin = 0;
    int lineNumber = 0;
    std::string line;
    for (; begin < bytes.size(); ++lineNumber) {
        const std::size_t feed = bytes.find('\n', begin);
        const std::size_t end = feed == std::string::npos ? bytes.size() : feed + 1;
        if (end - begin > bufferSize) throw std::out_of_range("Index out of bound");
        line.assign(bytes, begin, end - begin);
        begin = end;

        parser.clear();
        parser.parse(line);
        if (parser.rowCount() != 1) throw CommandException("Parsing CSV file - error line number == 0 ", kErrorParse);
        const NarrowCSVparser::Row& row = parser.rowAt(0);
        if (lineNumber == 0) {
            for (std::size_t k = 0; k < columns.size(); ++k) columns[k].second = row[k];
            continue;
        }
        // What was read stays; the upload knows it is not the whole file.
        if (isCanceling()) return;
        auto entry = store.newEntry();
        std::fill(texts.begin(), texts.end(), std::nullopt);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (row[k].empty()) continue;
            if (fieldOf[k] == kNoField) {
                entry->set(columns[k].first, Utf8ToWide(row[k]));
                continue;
            }
            toWide(row[k], wideTexts[k]);
            texts[fieldOf[k]] = wideTexts[k];
        }
        std::u16string& index = wideTexts.back();
        toWide(convertTypes(lineNumber), index);
        if (indexField == kNoField)
            entry->set(kIndexProperty, index);
        else
            texts[indexField] = index;
        entry->setTexts(*fields, texts);
        rowStored(lineNumber);
    }
    if (lineNumber == 0) throw CommandException("Parsing CSV file - error line number == 0 ", kErrorParse);
    store.setAllStates(DS::Unchanged);
    device->setHoldsWholeFile(true);
}

void DownloadCommand::rowStored(int) {}

void UploadCommand::execute() {
    auto device = this->device();
    const fs::path path = transferPath(*device);
    if (!device->holdsWholeFile()) {
        throw CommandException(
            "The phone book was not read completely from the transfer file; download it again before uploading",
            kErrorState);
    }
    DS::DataStore& store = device->data();
    const auto fields = store.schema().fields();
    const KTLColumns& columns = device->columns();
    UploadRows rows(columns, *fields);
    std::vector<DS::EntryPtr> entries;
    store.entries(entries, kLive);

    std::unique_ptr<platform::ReplacementFile> file;
    try {
        file = std::make_unique<platform::ReplacementFile>(path);
    } catch (const std::system_error& e) {
        KTL_ERROR_LINE << "[UploadCommand] " << e.what() << std::endl;
        throw CommandException("Can't open output file for writing", kErrorOpenFile);
    }
    const NarrowCSVparser writer = transferRowWriter(static_cast<std::int32_t>(columns.size()));
    const auto lineBytes = static_cast<std::size_t>(lineBufferSize(columns));
    NarrowCSVparser::Row titles(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) titles[k] = transferTitle(columns[k].second);
    std::string titleRow;
    writer.writeRow(titles, titleRow);
    // The row of the entry read last, whatever its length.
    const auto writeRow = [&] {
        char* const room = file->room(rows.rowBound());
        return static_cast<std::size_t>(rows.write(room) - room);
    };

    bool failed = false;
    try {
        checkLine(titleRow.size(), lineBytes);
        file->write(titleRow);
        // Read in order of their ids, the entries are in the order of the file
        // as long as their indexes ascend and those without one come last, as
        // after a download: then each is read once. At anything else the rows
        // are written again in the order found first, as they always are.
        bool inOrder = true;
        std::vector<int> nameless;
        bool indexedSeen = false, unindexedSeen = false;
        int lastIndex = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Nothing is removed before the end: a cancel may as well land
            // a few entries later.
            if (i % kEntriesPerCancelCheck == 0 && isCanceling()) return;
            // Entries lie apart in memory: the next ones are fetched while
            // this one is read.
            if (i + kEntriesAhead < entries.size()) fetch(*entries[i + kEntriesAhead]);
            const DS::EntryPtr& entry = entries[i];
            const bool named = rows.read(*entry);
            int index = 0;
            const UploadRows::IndexRead indexRead = rows.readIndex(index);
            if (indexRead == UploadRows::IndexRead::Bad ||
                (indexRead == UploadRows::IndexRead::Number &&
                 (unindexedSeen || (indexedSeen && index <= lastIndex)))) {
                inOrder = false;
                break;
            }
            if (indexRead == UploadRows::IndexRead::Number) {
                indexedSeen = true;
                lastIndex = index;
            } else {
                unindexedSeen = true;
            }
            if (!named) {
                nameless.push_back(entry->id());
                continue;
            }
            const std::size_t length = writeRow();
            if (length > lineBytes) {
                inOrder = false;
                break;
            }
            file->add(length);
        }
        if (inOrder) {
            for (int id : nameless) store.removeEntry(id);
            failed = !nameless.empty();
        } else {
            file->restart();
            file->write(titleRow);
            const UploadOrder order(entries, rows);
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (isCanceling()) return;
                if (i + kEntriesAhead < order.size()) fetch(order[i + kEntriesAhead]);
                const DS::Entry& entry = order[i];
                if (!rows.read(entry)) {
                    store.removeEntry(entry.id());
                    failed = true;
                    continue;
                }
                const std::size_t length = writeRow();
                checkLine(length, lineBytes);
                file->add(length);
            }
        }
        // Synced before a cancel is looked at last, so that one arriving
        // while the data goes to disk still keeps the old file.
        file->seal();
        if (!replaceTransferFile(*file)) return;
    } catch (const std::system_error& e) {
        KTL_ERROR_LINE << "[UploadCommand] " << e.what() << std::endl;
        throw CommandException("Can't write output file", kErrorOpenFile);
    }
    store.acceptChanges();
    if (failed) throw CommandException("Write error", kErrorWrite);
}

bool UploadCommand::replaceTransferFile(platform::ReplacementFile& file) {
    if (!beginCommit()) return false;
    file.commit();
    return true;
}

}  // namespace ktl
