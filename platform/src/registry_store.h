// One registry store: a SQLite file holding a tree of keys and their values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "sqlite_db.h"

namespace platform::detail {

using KeyPath = std::vector<std::string>;
using KeyId = std::int64_t;  // 0 is the store's root, which always exists

// Splits "A\B\\C" into its names; empty names are dropped.
KeyPath parseKeyPath(const char* text);
std::string joinKeyPath(const KeyPath& path);
bool sameName(const std::string& a, const std::string& b);  // without regard to case

// Now, as 100-nanosecond steps since 1601 (the registry's time stamps).
std::int64_t registryNow();

struct ValueRecord {
    std::string name;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
};

struct SubkeyRecord {
    std::string name;
    std::int64_t modified = 0;
};

// The operations of one transaction. Without a database (a store that does
// not exist and cannot be made) it reads as an empty tree.
class RegistryTxn {
public:
    explicit RegistryTxn(sqlite3* db) : db_(db) {}

    std::optional<KeyId> find(const KeyPath& path);
    // The key, made with its missing parents; second: whether it was made.
    std::pair<KeyId, bool> create(const KeyPath& path);
    std::vector<SubkeyRecord> subkeys(KeyId key);
    std::vector<ValueRecord> values(KeyId key);
    std::optional<ValueRecord> value(KeyId key, const std::string& name);
    std::int64_t modified(KeyId key);
    void setValue(KeyId key, const ValueRecord& value);
    bool deleteValue(KeyId key, const std::string& name);
    // Deletes the key's subkeys and values, and the key itself unless keepKey.
    void deleteTree(KeyId key, bool keepKey);

private:
    void touch(KeyId key);
    sqlite3* db_;
};

// A store that failed: its file, the reason (SQLite's, with the system's
// where a file operation failed) and SQLite's result code (0 when there was
// no SQLite call to blame).
class StoreFailure : public std::runtime_error {
public:
    StoreFailure(std::filesystem::path file, std::string reason, int code)
        : std::runtime_error(file.string() + ": " + reason),
          file_(std::move(file)),
          reason_(std::move(reason)),
          code_(code) {}
    const std::filesystem::path& file() const { return file_; }
    const std::string& reason() const { return reason_; }
    // The file is there but is no store, or a damaged one.
    bool damaged() const { return (code_ & 0xFF) == SQLITE_CORRUPT || (code_ & 0xFF) == SQLITE_NOTADB; }

private:
    std::filesystem::path file_;
    std::string reason_;
    int code_;
};

// Not-writable store, or a write refused.
class StoreNotWritable : public StoreFailure {
public:
    using StoreFailure::StoreFailure;
};

class RegistryStore;

// The stores that the writes of one thread have joined while a
// platform::RegistryTransaction lives: each holds its store (other threads
// wait) and one open write transaction, which ends all at once.
class RegistryBatch {
public:
    RegistryBatch() = default;
    ~RegistryBatch();  // rolls back what was not committed
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // The batch of the calling thread, if any.
    static RegistryBatch* current();
    static void setCurrent(RegistryBatch* batch);

    // Takes the store into the batch at its first write.
    void join(RegistryStore& store);
    // Commits every store's transaction in the order they joined; throws
    // SqliteError when one fails (the rest are rolled back).
    void commit();

private:
    struct Member {
        RegistryStore* store;
        std::unique_lock<std::recursive_mutex> hold;
        sqlite3* db;
    };
    void rollback();
    std::vector<Member> members_;
};

class RegistryStore {
public:
    explicit RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Runs f(RegistryTxn&) inside one transaction and commits when it
    // returns; an exception rolls it back and passes on. Inside a batch of
    // the thread that the store has joined, the transaction is a savepoint
    // of the batch's.
    // Both raise StoreFailure naming this store when SQLite fails.
    template <class F>
    auto read(F&& f) {
        std::lock_guard lk(mutex_);
        try {
            Transaction t(*this, false);
            RegistryTxn txn(t.db());
            auto result = f(txn);
            t.commit();
            return result;
        } catch (const SqliteError& e) {
            throw StoreFailure(file_, e.what(), e.code());
        }
    }

    template <class F>
    auto write(F&& f) {
        std::lock_guard lk(mutex_);
        try {
            if (auto* batch = RegistryBatch::current()) batch->join(*this);
            Transaction t(*this, true);
            if (!t.db()) throw StoreNotWritable(file_, "the store cannot be made", 0);
            RegistryTxn txn(t.db());
            auto result = f(txn);
            t.commit();
            return result;
        } catch (const SqliteError& e) {
            throw StoreFailure(file_, e.what(), e.code());
        }
    }

    // Folds the write-ahead log into the store's file, so that the file
    // alone holds every committed write. Waits for nobody: a thread of this
    // process inside the store is left alone, and what a reader elsewhere
    // still needs stays in the log.
    void checkpoint();

    // Writes a copy of the whole store, the writes still in its log
    // included, as a new file; false when the store does not exist. Raises
    // StoreFailure when it cannot be read or the file cannot be made
    // (std::filesystem::filesystem_error with EEXIST when the file exists).
    bool saveTo(const std::filesystem::path& target);

    const std::filesystem::path& file() const { return file_; }

private:
    class Transaction {
    public:
        Transaction(RegistryStore& store, bool write);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        sqlite3* db() const { return db_; }
        void commit();

    private:
        sqlite3* db_;
        bool open_ = false;
        bool savepoint_ = false;  // inside a batch's transaction
    };

    friend class RegistryBatch;
    sqlite3* connection(bool write);  // under mutex_; null: no store to read

    std::filesystem::path file_;
    std::recursive_mutex mutex_;  // recursive: a thread's batch holds it between operations
    std::unique_ptr<Database> db_;
    bool readOnly_ = false;
    std::string writeRefusal_;  // why the store could not be opened for writing
};

}  // namespace platform::detail
