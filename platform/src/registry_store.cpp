/*
 * Keeps a tree of keys and their typed values in a SQLite file and runs each operation on it
 * inside a transaction. An operation locks the store's mutex, gets the connection (opened on first
 * use), begins a transaction and hands its handle to a RegistryTxn, whose methods are the SQL.
 * Leaving without a commit undoes the work. A thread's batch stretches this over several
 * operations and stores: each store joins at its first write, stays locked with one outer
 * transaction open, and later operations on it become savepoints. Checkpointing and saving a copy
 * work on the same connection under the same mutex.
 */
#include "registry_store.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <system_error>

namespace platform::detail {
namespace {

// Long enough that two processes writing at full speed never fail each
// other; short enough that a stuck peer does not hang a caller for ever.
constexpr int kBusyTimeoutMs = 30000;

// Parent 0 stands for the root, which has no row of its own. NOCASE on the name columns also
// governs the UNIQUE constraints, so "Foo" and "foo" cannot both exist under one parent. IF NOT
// EXISTS lets this run at every writable open.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    modified INTEGER NOT NULL,
    UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
    key INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, name));
)sql";

}  // namespace

// Null or empty text gives an empty path, which find() and create() resolve to the root.
// Separators at either end leave no empty names: "\A\" gives just "A".
KeyPath parseKeyPath(const char* text) {
    KeyPath path;
    if (!text) return path;
    std::string part;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\') {
            if (!part.empty()) path.push_back(std::move(part));
            // A moved-from string has an unspecified value, so it is cleared before the next name
            // is gathered.
            part.clear();
        } else {
            part += *p;
        }
    }
    if (!part.empty()) path.push_back(std::move(part));
    return path;
}

// Gives the tidied form of a parsed path: "\A\\B\" parsed and joined again is "A\B". The root's
// empty path gives an empty string.
std::string joinKeyPath(const KeyPath& path) {
    std::string text;
    for (const auto& name : path) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    return text;
}

// Comparing sizes first keeps a name from matching a longer one that starts with it. This agrees
// with the tables' NOCASE as long as the locale folds only ASCII letters, as the "C" locale does.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::int64_t registryNow() {
    using namespace std::chrono;
    constexpr std::int64_t kEpochOffset = 116444736000000000LL;  // 1601 to 1970 in 100 ns
    // Dividing nanoseconds by 100 gives the unit of the offset: one second after the start of 1970
    // yields 116444736000000000 + 10000000.
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 + kEpochOffset;
}

// --- transactions ------------------------------------------------------------

std::optional<KeyId> RegistryTxn::find(const KeyPath& path) {
    KeyId id = 0;
    if (!db_) return path.empty() ? std::optional<KeyId>(0) : std::nullopt;
    for (const auto& name : path) {
        Statement s(db_, "SELECT id FROM keys WHERE parent = ? AND name = ?");
        s.bind(1, id).bind(2, name);
        if (!s.step()) return std::nullopt;
        id = s.integer(0);
    }
    return id;
}

// Needs a real database handle; RegistryStore::write() throws before getting here without one.
// Existing keys on the way keep the case they were stored with. For "A\B" where A exists as id 5,
// only B is inserted, with parent 5, and the result is B's id and true.
std::pair<KeyId, bool> RegistryTxn::create(const KeyPath& path) {
    KeyId id = 0;
    bool made = false;
    for (const auto& name : path) {
        Statement s(db_, "SELECT id FROM keys WHERE parent = ? AND name = ?");
        s.bind(1, id).bind(2, name);
        if (s.step()) {
            id = s.integer(0);
            continue;
        }
        Statement insert(db_, "INSERT INTO keys(parent, name, modified) VALUES(?, ?, ?)");
        insert.bind(1, id).bind(2, name).bind(3, registryNow()).run();
        // The id column is an INTEGER PRIMARY KEY and so is the rowid itself, which makes the last
        // inserted rowid the new key's id.
        id = sqlite3_last_insert_rowid(db_);
        made = true;
    }
    return {id, made};
}

std::vector<SubkeyRecord> RegistryTxn::subkeys(KeyId key) {
    std::vector<SubkeyRecord> result;
    if (!db_) return result;
    Statement s(db_, "SELECT name, modified FROM keys WHERE parent = ? ORDER BY name COLLATE NOCASE");
    s.bind(1, key);
    while (s.step()) result.push_back({s.text(0), s.integer(1)});
    return result;
}

// Values come in the order they were first set, not by name, since rowids grow with each insert.
std::vector<ValueRecord> RegistryTxn::values(KeyId key) {
    std::vector<ValueRecord> result;
    if (!db_) return result;
    Statement s(db_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid");
    s.bind(1, key);
    while (s.step()) result.push_back({s.text(0), static_cast<DWORD>(s.integer(1)), s.blob(2)});
    return result;
}

// The name in the result has the case it was stored with, which may differ from the one asked for.
std::optional<ValueRecord> RegistryTxn::value(KeyId key, const std::string& name) {
    if (!db_) return std::nullopt;
    Statement s(db_, "SELECT name, type, data FROM vals WHERE key = ? AND name = ?");
    s.bind(1, key).bind(2, name);
    if (!s.step()) return std::nullopt;
    return ValueRecord{s.text(0), static_cast<DWORD>(s.integer(1)), s.blob(2)};
}

// The root has no row to hold a time, so it reports 0, as does an id that is not found.
std::int64_t RegistryTxn::modified(KeyId key) {
    if (!db_ || key == 0) return 0;
    Statement s(db_, "SELECT modified FROM keys WHERE id = ?");
    s.bind(1, key);
    return s.step() ? s.integer(0) : 0;
}

// For the root this matches no row and changes nothing.
void RegistryTxn::touch(KeyId key) {
    Statement s(db_, "UPDATE keys SET modified = ? WHERE id = ?");
    s.bind(1, registryNow()).bind(2, key).run();
}

void RegistryTxn::setValue(KeyId key, const ValueRecord& value) {
    // An update keeps the value's place in the enumeration and its name's case.
    Statement s(db_,
                "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?) "
                "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.bind(1, key).bind(2, value.name).bind(3, static_cast<std::int64_t>(value.type)).bindBlob(4, value.data).run();
    touch(key);
}

bool RegistryTxn::deleteValue(KeyId key, const std::string& name) {
    Statement s(db_, "DELETE FROM vals WHERE key = ? AND name = ?");
    s.bind(1, key).bind(2, name).run();
    // Read before touch(), whose UPDATE would replace the count of changed rows.
    bool deleted = sqlite3_changes(db_) > 0;
    if (deleted) touch(key);
    return deleted;
}

// The recursive query gathers the key and all its descendants: for key 5 with child 8 and
// grandchild 9 it yields 5, 8 and 9. With keepKey, rows 8 and 9 go and 5 stays with a new time,
// while the values of all three are deleted.
void RegistryTxn::deleteTree(KeyId key, bool keepKey) {
    const char* const tree =
        "WITH RECURSIVE t(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) ";
    // Values go first, because the query finds the subtree through the keys table and could no
    // longer do so once those rows were gone.
    Statement values(db_, (std::string(tree) + "DELETE FROM vals WHERE key IN t").c_str());
    values.bind(1, key).run();
    Statement keys(db_, (std::string(tree) + "DELETE FROM keys WHERE id IN t AND id <> ?").c_str());
    // Ids assigned by SQLite here are positive, so -1 excludes nothing and the key itself is
    // deleted too.
    keys.bind(1, key).bind(2, keepKey ? key : -1).run();
    if (keepKey) touch(key);
}

// --- the store ---------------------------------------------------------------

sqlite3* RegistryStore::connection(bool write) {
    if (db_ && (!write || !readOnly_)) return db_->handle();
    // Once the store is open read-only it stays so for this object, and later writes are refused
    // with the reason kept from the first attempt.
    if (db_ && write) throw StoreNotWritable(file_, writeRefusal_, 0);
    // A failure here is left to show up as the failed open below, which supplies the reason.
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    try {
        db_ = std::make_unique<Database>(file_, false, kBusyTimeoutMs);
        readOnly_ = false;
        // WAL keeps every committed transaction through a crash of the
        // writer and lets readers go on while another process writes.
        db_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        db_->exec(kSchema);
        return db_->handle();
    } catch (const SqliteError& e) {
        db_.reset();
        writeRefusal_ = e.what();
        // A damaged store is not taken for one that only cannot be written.
        if (StoreFailure(file_, e.what(), e.code()).damaged()) throw;
    }
    if (write || !std::filesystem::exists(file_, ignored)) {
        if (write) throw StoreNotWritable(file_, writeRefusal_, 0);
        return nullptr;
    }
    db_ = std::make_unique<Database>(file_, true, kBusyTimeoutMs);
    readOnly_ = true;
    return db_->handle();
}

// Does nothing if the store has not been opened yet; it never opens one itself.
void RegistryStore::checkpoint() {
    std::unique_lock lk(mutex_, std::try_to_lock);
    // The mutex is recursive, so a thread whose batch holds this store still gets the lock. The
    // autocommit test catches that case, as a checkpoint cannot run inside the connection's own
    // open transaction.
    if (!lk || !db_ || readOnly_ || sqlite3_get_autocommit(db_->handle()) == 0) return;
    sqlite3* db = db_->handle();
    // Without this the checkpoint could wait up to kBusyTimeoutMs for other connections. The
    // normal timeout is put back afterwards for the operations that share this connection.
    sqlite3_busy_timeout(db, 0);
    // As much as can be folded without waiting; TRUNCATE also gives the
    // log's space back when all of it was folded.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

bool RegistryStore::saveTo(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    std::lock_guard lk(mutex_);
    sqlite3* source = nullptr;
    try {
        source = connection(false);
    } catch (const SqliteError& e) {
        throw StoreFailure(file_, e.what(), e.code());
    }
    if (!source) return false;
    // Does not test anything: it always throws, reporting that the file is already there.
    const auto exists = [&](const fs::path& file) {
        throw fs::filesystem_error("cannot save the store", file, std::make_error_code(std::errc::file_exists));
    };
    std::error_code ec;
    // A log left beside the target would be read into the copy.
    for (const char* suffix : {"", "-wal", "-journal"})
        if (fs::exists(fs::symlink_status(target.string() + suffix, ec))) exists(target.string() + suffix);
    // Made whole under a name of its own, then given the target's name
    // without replacing anything that appeared there meanwhile.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // Creates the file and writes the chosen name over the X's in temporary, so later uses of that
    // string refer to the real file. It sits in the target's directory because a hard link cannot
    // cross file systems.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw fs::filesystem_error("cannot save the store", target, std::error_code(errno, std::generic_category()));
    ::close(fd);
    // Runs on every way out. After success it removes only the temporary name; the data lives on
    // under the target's name.
    struct Removal {
        std::string file;
        ~Removal() {
            std::error_code ignored;
            fs::remove(file, ignored);
            fs::remove(file + "-journal", ignored);
        }
    } removal{temporary};
    try {
        // Scoped to the try block, so the copy's connection is gone before the file receives its
        // final name.
        Database copy(temporary, false, kBusyTimeoutMs);
        sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source, "main");
        if (!backup) throwSqlite(copy.handle(), sqlite3_errcode(copy.handle()));
        sqlite3_backup_step(backup, -1);
        const int rc = sqlite3_backup_finish(backup);
        if (rc != SQLITE_OK) throwSqlite(copy.handle(), rc);
    } catch (const SqliteError& e) {
        throw StoreFailure(target, e.what(), e.code());
    }
    // link() fails with EEXIST when the name is taken, where rename() would replace the file. This
    // covers a target that appeared after the check above.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) exists(target);
        throw fs::filesystem_error("cannot save the store", target, std::error_code(errno, std::generic_category()));
    }
    return true;
}

// The caller holds the store's mutex. With no store to read, db_ is null and open_ stays false, so
// commit() and the destructor do nothing and the reader sees an empty tree.
RegistryStore::Transaction::Transaction(RegistryStore& store, bool write) : db_(store.connection(write)) {
    if (!db_) return;
    // Within a batch's transaction an operation is a savepoint: one that
    // fails is undone alone, and the batch decides about the rest.
    savepoint_ = sqlite3_get_autocommit(db_) == 0;
    // A write takes the store's write lock at once, so that two writers
    // never deadlock upgrading from read to write.
    const char* begin = savepoint_ ? "SAVEPOINT operation" : write ? "BEGIN IMMEDIATE" : "BEGIN";
    int rc = sqlite3_exec(db_, begin, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throwSqlite(db_, rc);
    // Set only once BEGIN or SAVEPOINT has succeeded, so nothing is ended that was not begun.
    open_ = true;
}

RegistryStore::Transaction::~Transaction() {
    if (!open_) return;
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then removes
    // it, and the outer transaction goes on.
    const char* undo = savepoint_ ? "ROLLBACK TO operation; RELEASE operation" : "ROLLBACK";
    sqlite3_exec(db_, undo, nullptr, nullptr, nullptr);
}

void RegistryStore::Transaction::commit() {
    if (!open_) return;
    int rc = sqlite3_exec(db_, savepoint_ ? "RELEASE operation" : "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throwSqlite(db_, rc);
    // Reached only on success. If COMMIT fails, open_ is still true and the destructor rolls back.
    open_ = false;
}

// --- batches -----------------------------------------------------------------

namespace {
// One per thread, so a write on another thread does not join this batch but waits for the store's
// mutex.
thread_local RegistryBatch* currentBatch = nullptr;
}

RegistryBatch* RegistryBatch::current() { return currentBatch; }
void RegistryBatch::setCurrent(RegistryBatch* batch) { currentBatch = batch; }

RegistryBatch::~RegistryBatch() { rollback(); }

// Joining again is a no-op, so write() can call this every time. The open transaction turns
// autocommit off, which is how a later Transaction knows to use a savepoint.
void RegistryBatch::join(RegistryStore& store) {
    for (const auto& member : members_)
        if (member.store == &store) return;
    // Locks once more than write() already has, so the store stays locked by this thread after
    // write() returns. If opening or BEGIN throws, this extra lock is released again.
    std::unique_lock hold(store.mutex_);
    sqlite3* db = store.connection(true);
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throwSqlite(db, rc);
    members_.push_back({&store, std::move(hold), db});
}

void RegistryBatch::commit() {
    // Two stores are two files: the second commit follows the first. Both
    // hold their write lock already, so only a failing disk parts them.
    while (!members_.empty()) {
        auto& member = members_.front();
        int rc = sqlite3_exec(member.db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // Copied because rollback() clears members_, which destroys what member refers to, and
            // the reason must be read before another statement runs on the connection.
            const std::filesystem::path file = member.store->file();
            const std::string reason = sqliteReason(member.db, rc);
            // Only stores not yet committed are still listed. If A has committed and B fails, B is
            // rolled back, A's changes stay, and the StoreFailure names B.
            rollback();
            throw StoreFailure(file, reason, rc);
        }
        // Removing the member also releases its lock, so other threads can enter this store while
        // the rest are still committing.
        members_.erase(members_.begin());
    }
}

void RegistryBatch::rollback() {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        sqlite3_exec(it->db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Unlocks the stores, and so comes after the rollbacks: another thread must not find the
    // connection still inside this batch's transaction.
    members_.clear();
}

}  // namespace platform::detail
