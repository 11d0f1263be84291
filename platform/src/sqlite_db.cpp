/*
 * Wraps SQLite connections and statements so that destructors release the handles and failures to
 * open, prepare, bind, step or execute become SqliteError. A Statement is prepared on a Database's
 * handle, bound from index 1 and stepped; its columns are read while step answers true. Each
 * Statement must be destroyed before its Database, because sqlite3_close refuses a connection with
 * unfinalized statements.
 */
#include "sqlite_db.h"

#include <cstring>

namespace platform::detail {

std::string sqliteReason(sqlite3* db, int code) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // The low byte is the primary code, with detail above it: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR.
    switch (code & 0xFF) {
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            if (const int system = db ? sqlite3_system_errno(db) : 0; system != 0)
                text += std::string(" (") + std::strerror(system) + ")";
            break;
        default: break;
    }
    return text;
}

void throwSqlite(sqlite3* db, int code) { throw SqliteError(code, sqliteReason(db, code)); }

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) throwSqlite(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) throwSqlite(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may go away before step.
    int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throwSqlite(db_, rc);
    return *this;
}

Statement& Statement::bindBlob(int index, const std::vector<std::uint8_t>& value) {
    // An empty blob must still be a blob, not NULL.
    static const std::uint8_t none = 0;
    const void* data = value.empty() ? &none : value.data();
    int rc = sqlite3_bind_blob(stmt_, index, data, static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throwSqlite(db_, rc);
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwSqlite(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    // The text is fetched before its size, since fetching may convert the value and change its
    // byte count. NULL becomes an empty string.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

Database::Database(const std::filesystem::path& file, bool readOnly, int busyTimeoutMs) {
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
    // once.
    int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still leaves a handle. Its message must be read before the close,
        // and the close must happen here, as no destructor runs when a constructor throws.
        std::string text = sqliteReason(db_, rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc, text);
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // Freed before the throw, which would otherwise leak it; throwSqlite reads the text from
        // the connection.
        sqlite3_free(message);
        throwSqlite(db_, rc);
    }
}

}  // namespace platform::detail
