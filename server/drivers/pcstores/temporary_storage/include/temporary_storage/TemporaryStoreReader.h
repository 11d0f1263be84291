// Reads a store file into a data store, with expat. Each entry goes into
// the store with all its values once the file closes it (or opens the next
// one inside it); the caller keeps them only when the whole file was read.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStore.h"

namespace temporary_storage {

class TemporaryStoreReader {
public:
    explicit TemporaryStoreReader(DS::DataStore& store);

    // Parses the file in chunks; throws CommandException 1600 when it cannot
    // be opened or is no well-formed XML. cancelled is asked between chunks
    // and ends the reading with AbortedException.
    void read(const std::filesystem::path& path, const std::function<bool()>& cancelled);

    // The ids of the entries this reader put into the store.
    const std::vector<int>& inserted() const { return inserted_; }

    // The parser's handlers; user data is the reader.
    static void onStoreElementStart(void* reader, const char* name, const char** attributes);
    static void onStoreElementEnd(void* reader, const char* name);
    static void onStoreText(void* reader, const char* text, int length);

private:
    // Only these two elements matter; any other one is just not them.
    enum class Element { None, Entry, Property, Other };

    void elementStart(const char* name, const char** attributes);
    void elementEnd(const char* name);
    void text(const char* text, int length);
    void flushText();
    void findProperty(const char* name);

    void storeEntry();

    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

    Element element_ = Element::None;  // the element being read
    // The schema field named by the last ABPROPERTY with a name (kUnknown
    // for a name the schema lacks), as its position in fields_.
    std::size_t propertyIndex_ = kUnknown;
    std::size_t nextField_ = 0;  // where the search for the next name begins
    bool propertyOpened_ = false;  // an ABPROPERTY began since the last flush
    std::string pendingText_;      // UTF-8 of the property, not yet in texts_
    DS::DataStore& store_;
    bool inEntry_ = false;  // an ABENTRY is open
    // The open entry's texts by position in fields_: set where views_ holds
    // a view (pointed at the text when the entry is stored). The texts keep
    // their room from entry to entry.
    std::vector<std::u16string> texts_;
    DS::Entry::TextViews views_;
    std::shared_ptr<const DS::FieldList> fields_;  // ascending by name
    std::vector<int> inserted_;
};

}  // namespace temporary_storage
