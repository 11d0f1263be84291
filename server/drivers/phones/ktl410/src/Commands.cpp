#include "ktl410/Commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "ReplacementFile.h"
#include "comm/ByteBuffer.h"
#include "comm/Logger.h"
#include "comm/TextConversion.h"
#include "ktl410/CommandException.h"
#include "ktl410/TransferCsv.h"
#include "phonesettings/PairingSettings.h"

using comm::ByteBuffer;
using comm::ByteBufferWriter;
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

// The entries an upload writes: those with an "Index" by index, then the
// others by id.
struct UploadOrder {
    // Ascending by index: sorted once rather than kept in a tree, which
    // costs a node per entry and a pointer chase per step.
    std::vector<std::pair<int, DS::EntryPtr>> indexed;
    std::vector<DS::EntryPtr> unindexed;
};

UploadOrder uploadOrder(DS::DataStore& store) {
    std::vector<DS::EntryPtr> entries;
    store.entries(entries, kLive);
    UploadOrder order;
    for (const auto& entry : entries) {
        if (entry->isNull(kIndexProperty)) {
            order.unindexed.push_back(entry);
            continue;
        }
        std::u16string index;
        entry->get(kIndexProperty, index);
        order.indexed.emplace_back(convertTypes(toAnsiString(index)), entry);
    }
    std::sort(order.indexed.begin(), order.indexed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto twice = std::adjacent_find(order.indexed.begin(), order.indexed.end(),
                                          [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != order.indexed.end()) throw std::runtime_error("Index already exists");
    return order;
}

// Writes the parser's rows through the line buffer, which refuses a row
// longer than a line of the phone.
class RowSink {
public:
    RowSink(ReplacementFile& file, int bufferSize) : file_(file), buffer_(bufferSize) {}

    void write(const NarrowCSVparser& parser, const NarrowCSVparser::Row& row) {
        text_.clear();
        parser.writeRow(row, text_);
        ByteBufferWriter writer(buffer_);
        writer.putString(text_);
        file_.write(std::string_view(reinterpret_cast<const char*>(buffer_.data()),
                                     static_cast<std::size_t>(writer.position())));
    }

private:
    ReplacementFile& file_;
    ByteBuffer buffer_;
    std::string text_;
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
    }
    if (lineNumber == 0) throw CommandException("Parsing CSV file - error line number == 0 ", kErrorParse);
    store.setAllStates(DS::Unchanged);
    device->setHoldsWholeFile(true);
}

void UploadCommand::execute() {
    auto device = this->device();
    const fs::path path = transferPath(*device);
    if (!device->holdsWholeFile()) {
        throw CommandException(
            "The phone book was not read completely from the transfer file; download it again before uploading",
            kErrorState);
    }
    DS::DataStore& store = device->data();
    const UploadOrder order = uploadOrder(store);

    std::unique_ptr<ReplacementFile> file;
    try {
        file = std::make_unique<ReplacementFile>(path);
    } catch (const std::system_error& e) {
        KTL_ERROR_LINE << "[UploadCommand] " << e.what() << std::endl;
        throw CommandException("Can't open output file for writing", kErrorOpenFile);
    }
    const KTLColumns& columns = device->columns();
    const auto columnCount = static_cast<std::int32_t>(columns.size());
    NarrowCSVparser writer = transferRowWriter(columnCount);
    RowSink sink(*file, lineBufferSize(columns));
    NarrowCSVparser::Row row(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) row[k] = columns[k].second;

    // The entries' texts are visited in the schema's field order, each
    // field going to its column.
    const auto fields = store.schema().fields();
    constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
    std::vector<std::size_t> columnOf(fields->size(), kNoColumn);
    std::size_t lastName = kNoColumn, firstName = kNoColumn, defaultDial = kNoColumn;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if ((*fields)[i].first.str() == columns[k].first) columnOf[i] = k;
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].first == kLastNameProperty) lastName = k;
        if (columns[k].first == kFirstNameProperty) firstName = k;
        if (columns[k].first == kDefaultDialProperty) defaultDial = k;
    }
    std::vector<bool> present(columns.size());
    bool failed = false;
    auto writeEntry = [&](const DS::EntryPtr& entry) {
        std::fill(present.begin(), present.end(), false);
        entry->forEachText(*fields, [&](std::size_t i, std::u16string_view text) {
            const std::size_t k = columnOf[i];
            if (k == kNoColumn) return;
            present[k] = true;
            transferValue(text, row[k]);
        });
        const auto has = [&](std::size_t k) { return k != kNoColumn && present[k]; };
        if (!has(lastName) && !has(firstName)) {
            store.removeEntry(entry->id());
            failed = true;
            return;
        }
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (!present[k]) row[k] = transferValue(std::nullopt, k == defaultDial);
        }
        sink.write(writer, row);
    };
    try {
        sink.write(writer, row);
        for (const auto& item : order.indexed) {
            if (isCanceling()) return;
            writeEntry(item.second);
        }
        for (const auto& entry : order.unindexed) {
            if (isCanceling()) return;
            writeEntry(entry);
        }
        file->commit();
    } catch (const std::system_error& e) {
        KTL_ERROR_LINE << "[UploadCommand] " << e.what() << std::endl;
        throw CommandException("Can't write output file", kErrorOpenFile);
    }
    store.acceptChanges();
    if (failed) throw CommandException("Write error", kErrorWrite);
}

}  // namespace ktl
