#include "temporary_storage/TemporaryStoreReader.h"

#include <expat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "comm/Abortable.h"
#include "comm/Logger.h"
#include "platform/text.h"
#include "temporary_storage/CommandException.h"

using comm::AbortedException;

namespace temporary_storage {
namespace {

constexpr int kChunkSize = 1024;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

[[noreturn]] void failReading(const std::string& text) { throw CommandException(text, kErrorStoreFile); }

std::ifstream openStoreFile(const std::filesystem::path& path) {
    try {
        if (!std::filesystem::exists(path)) failReading("Path does not exist");
        if (std::filesystem::is_directory(path)) failReading("This is directory, not a file");
        std::ifstream file(path, std::ios::binary);
        if (!file) failReading("Can't open input file for reading");
        return file;
    } catch (const std::filesystem::filesystem_error& e) {
        NV_ERROR_LINE("[temporary_storage]") << "[readStoreFile] " << e.what() << std::endl;
        failReading("Can't open input file for reading");
    }
}

// Element names are compared for every element; this inline loop mostly
// stops within the first few characters.
bool isName(const char* name, const char* wanted) {
    while (*name && *name == *wanted) {
        ++name;
        ++wanted;
    }
    return *name == *wanted;
}

[[noreturn]] void failParsing(XML_Parser parser) {
    failReading("The store file is damaged (line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
                std::to_string(XML_GetCurrentColumnNumber(parser)) + ": " +
                XML_ErrorString(XML_GetErrorCode(parser)) + "); it is left as it is");
}

}  // namespace

TemporaryStoreReader::TemporaryStoreReader(DS::DataStore& store) : store_(store), fields_(store.schema().fields()) {
    texts_.resize(fields_->size());
}

void TemporaryStoreReader::read(const std::filesystem::path& path, const std::function<bool()>& cancelled) {
    std::ifstream file = openStoreFile(path);
    Parser parser(XML_ParserCreate(nullptr));
    if (!parser) throw std::bad_alloc();
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), &onStoreElementStart, &onStoreElementEnd);
    XML_SetCharacterDataHandler(parser.get(), &onStoreText);
    for (;;) {
        if (cancelled()) throw AbortedException("Temporary store download aborted");
        void* chunk = XML_GetBuffer(parser.get(), kChunkSize);
        if (!chunk) throw std::bad_alloc();
        file.read(static_cast<char*>(chunk), kChunkSize);
        if (file.bad()) failReading("Can't open input file for reading");
        const auto length = static_cast<int>(file.gcount());
        // A short chunk is the last one; a file of whole chunks ends with an
        // empty one.
        const bool last = length < kChunkSize;
        if (XML_ParseBuffer(parser.get(), length, last) != XML_STATUS_OK) failParsing(parser.get());
        if (last) return;
    }
}

void TemporaryStoreReader::onStoreElementStart(void* reader, const char* name, const char** attributes) {
    static_cast<TemporaryStoreReader*>(reader)->elementStart(name, attributes);
}

void TemporaryStoreReader::onStoreElementEnd(void* reader, const char* name) {
    static_cast<TemporaryStoreReader*>(reader)->elementEnd(name);
}

void TemporaryStoreReader::onStoreText(void* reader, const char* text, int length) {
    static_cast<TemporaryStoreReader*>(reader)->text(text, length);
}

void TemporaryStoreReader::elementStart(const char* name, const char** attributes) {
    flushText();
    if (isName(name, "ABPROPERTY")) {
        element_ = Element::Property;
        // Without a name the property named before goes on.
        for (const char** attribute = attributes; attribute[0]; attribute += 2) {
            if (isName(attribute[0], "name")) findProperty(attribute[1]);
        }
        propertyOpened_ = true;
    } else if (isName(name, "ABENTRY")) {
        element_ = Element::Entry;
        // An entry opened inside another one ends the outer one.
        if (inEntry_) storeEntry();
        inEntry_ = true;
        views_.assign(fields_->size(), std::nullopt);
        nextField_ = 0;
    } else {
        element_ = Element::Other;
    }
}

// The store's own files name an entry's properties in the order of the
// field list, so the fields after the one found last are tried first (most
// differ in length, which settles it at once); a name not found there is
// searched in the whole list, which is sorted.
void TemporaryStoreReader::findProperty(const char* name) {
    const std::string_view wanted(name);
    const DS::FieldList& fields = *fields_;
    for (std::size_t i = nextField_; i < fields.size(); ++i) {
        if (fields[i].first.str() == wanted) {
            propertyIndex_ = i;
            nextField_ = i + 1;
            return;
        }
    }
    const auto found = std::lower_bound(fields.begin(), fields.end(), wanted,
                                        [](const auto& field, std::string_view n) { return field.first.str() < n; });
    const bool known = found != fields.end() && found->first.str() == wanted;
    propertyIndex_ = known ? static_cast<std::size_t>(found - fields.begin()) : kUnknown;
    if (known) nextField_ = propertyIndex_ + 1;
}

void TemporaryStoreReader::elementEnd(const char* name) {
    flushText();
    element_ = Element::None;
    if (isName(name, "ABENTRY") && inEntry_) {
        storeEntry();
        inEntry_ = false;
    }
}

void TemporaryStoreReader::text(const char* text, int length) {
    if (propertyIndex_ != kUnknown && element_ == Element::Property)
        pendingText_.append(text, static_cast<std::size_t>(length));
}

// All values of the entry under one lock of the entry, by position, copied
// into the entry's own block of texts.
void TemporaryStoreReader::storeEntry() {
    for (std::size_t i = 0; i < views_.size(); ++i) {
        if (views_[i]) views_[i] = texts_[i];
    }
    inserted_.push_back(store_.newEntry(*fields_, views_)->id());
}

// The parser hands one text over in several pieces; they are joined before
// they are converted, and added to what the property holds already. An
// element without text is an empty value, not a missing one.
void TemporaryStoreReader::flushText() {
    const bool opened = std::exchange(propertyOpened_, false);
    if (!inEntry_ || propertyIndex_ == kUnknown) {
        pendingText_.clear();
        return;
    }
    if (pendingText_.empty() && !opened) return;
    if (!views_[propertyIndex_]) {
        texts_[propertyIndex_].clear();
        views_[propertyIndex_].emplace();
    }
    platform::appendUtf8AsUtf16(texts_[propertyIndex_], pendingText_);
    pendingText_.clear();
}

}  // namespace temporary_storage
