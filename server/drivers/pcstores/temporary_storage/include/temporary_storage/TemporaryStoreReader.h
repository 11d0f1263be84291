// Reads a store file into a data store, with expat. Each entry goes into
// the store as it opens in the file; the caller keeps them only when the
// whole file was read, and so only entries the file closes.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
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
    void elementStart(const char* name, const char** attributes);
    void elementEnd(const char* name);
    void text(const char* text, int length);
    void flushText();

    std::string element_;       // the element being read
    std::string property_;      // named by the last ABPROPERTY with a name
    bool propertyKnown_ = false;
    bool propertyOpened_ = false;  // an ABPROPERTY began since the last flush
    std::string pendingText_;      // UTF-8 of the property, not yet in the entry
    DS::DataStore& store_;
    DS::EntryPtr entry_;        // the entry being read, none between entries
    std::set<std::string> fieldNames_;
    std::vector<int> inserted_;
};

}  // namespace temporary_storage
