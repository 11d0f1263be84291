// A small RAII layer over SQLite for the registry's stores.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::detail {

// Raised by every failing SQLite call, with SQLite's result code.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const std::string& value);
    Statement& bindBlob(int index, const std::vector<std::uint8_t>& value);
    bool step();  // true while a row is available
    void run();   // steps to the end
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    // Opens (and creates, unless readOnly) the file.
    Database(const std::filesystem::path& file, bool readOnly, int busyTimeoutMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// SQLite's text for the failure, and for a failure of the file itself the
// system's reason ("Permission denied", "No space left on device"), which
// SQLite's text alone hides.
std::string sqliteReason(sqlite3* db, int code);
[[noreturn]] void throwSqlite(sqlite3* db, int code);

}  // namespace platform::detail
