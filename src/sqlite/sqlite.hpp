// A thin RAII layer over SQLite: one connection, prepared statements with bound values, and
// errors as exceptions. No SQL text is ever built from outside input. Each object owns what it
// wraps (a Database its connection, a Statement its prepared statement); a Statement must not
// outlive its Database.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pig::sqlite {

// what() is "<operation>: <SQLite's message>"; message() is SQLite's message alone.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message), message_(message) {}
    Error(std::string_view operation, const std::string& message)
        : std::runtime_error(std::string(operation) + ": " + message), message_(message) {}
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

class Statement {
  public:
    Statement(sqlite3* db, std::string_view text);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Bind by 1-based index; each returns *this so calls chain.
    Statement& bind(int index, std::int64_t v);
    Statement& bind(int index, std::string_view v);
    Statement& bind_blob(int index, const std::vector<std::uint8_t>& v);
    Statement& bind_null(int index);

    // Steps once: true when a row is available.
    bool step();
    // Steps until done (for statements without rows).
    void run();
    // Clears bindings and rewinds for the next use.
    void reset();

    std::int64_t column_int(int col) const;
    std::string column_text(int col) const;
    std::vector<std::uint8_t> column_blob(int col) const;
    bool column_is_null(int col) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when leaving scope, so a throw mid-use leaves it reusable.
class Use {
  public:
    explicit Use(Statement& s) : s_(s) { s_.reset(); }
    ~Use() { s_.reset(); }
    Statement* operator->() { return &s_; }
    Statement& operator*() { return s_; }

  private:
    Statement& s_;
};

class Database {
  public:
    struct Options {
        bool create = true;  // make the file when it is missing
        std::chrono::milliseconds busy_timeout{5000};
    };
    explicit Database(const std::string& path) : Database(path, Options{}) {}
    Database(const std::string& path, Options options);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    void exec(std::string_view sql);  // fixed schema text only
    sqlite3* handle() const { return db_; }
    std::int64_t changes() const { return sqlite3_changes64(db_); }
    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    // Moves everything in the write-ahead log into the main file and empties the log.
    void checkpoint() {
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }

  private:
    sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when the scope is left by an exception.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

  private:
    Database& db_;
    bool done_ = false;
};

}  // namespace pig::sqlite
