#include "engine/settings.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "log/log.hpp"

using pig::log::log_error;

namespace pig::engine {

// --- in memory ---

std::optional<std::string> MemorySettingsStore::find_string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::optional<std::int32_t> MemorySettingsStore::find_int(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
    return std::nullopt;
}

void MemorySettingsStore::set_string(const std::string& key, const std::string& value) {
    values_[key] = value;
}

void MemorySettingsStore::set_int(const std::string& key, std::int32_t value) {
    values_[key] = value;
}

// --- SQLite ---

namespace {

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("settings: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bind(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, std::int32_t v) { sqlite3_bind_int(s, i, v); }
    int step() { return sqlite3_step(s); }
};

void check_done(sqlite3* db, int rc) {
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("settings: ") + sqlite3_errmsg(db));
}

}  // namespace

SqliteSettingsStore::SqliteSettingsStore(const std::filesystem::path& file) : file_(file) {
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        ::chmod(file.parent_path().c_str(), 0700);
    }
    // Create the file owner-only before SQLite opens it; its WAL files take the same mode.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("settings: cannot open " + file.string());
    ::close(fd);
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("settings: " + msg);
    }
    try {
        sqlite3_busy_timeout(db_, 2000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec(
            "CREATE TABLE IF NOT EXISTS settings ("
            " key TEXT PRIMARY KEY NOT NULL,"
            " text_value TEXT,"
            " int_value INTEGER)");
        Statement check(db_, "PRAGMA quick_check");
        if (check.step() != SQLITE_ROW ||
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0))) != "ok")
            throw std::runtime_error("settings: " + file.string() + " is damaged");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteSettingsStore::~SqliteSettingsStore() {
    sqlite3_close(db_);
}

void SqliteSettingsStore::exec(const char* sql) const {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error("settings: " + msg);
    }
}

std::optional<std::string> SqliteSettingsStore::find_string(const std::string& key) const {
    Statement st(db_, "SELECT text_value FROM settings WHERE key = ?1 AND text_value IS NOT NULL");
    st.bind(1, key);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, 0)));
}

std::optional<std::int32_t> SqliteSettingsStore::find_int(const std::string& key) const {
    Statement st(db_, "SELECT int_value FROM settings WHERE key = ?1 AND int_value IS NOT NULL");
    st.bind(1, key);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return static_cast<std::int32_t>(sqlite3_column_int(st.s, 0));
}

void SqliteSettingsStore::set_string(const std::string& key, const std::string& value) {
    Statement st(db_,
                 "INSERT INTO settings(key, text_value, int_value) VALUES(?1, ?2, NULL)"
                 " ON CONFLICT(key) DO UPDATE SET text_value = ?2, int_value = NULL");
    st.bind(1, key);
    st.bind(2, value);
    check_done(db_, st.step());
}

void SqliteSettingsStore::set_int(const std::string& key, std::int32_t value) {
    Statement st(db_,
                 "INSERT INTO settings(key, text_value, int_value) VALUES(?1, NULL, ?2)"
                 " ON CONFLICT(key) DO UPDATE SET text_value = NULL, int_value = ?2");
    st.bind(1, key);
    st.bind(2, value);
    check_done(db_, st.step());
}

bool SqliteSettingsStore::has_key(const std::string& key) const {
    Statement st(db_, "SELECT 1 FROM settings WHERE key = ?1");
    st.bind(1, key);
    return st.step() == SQLITE_ROW;
}

void SqliteSettingsStore::delete_key(const std::string& key) {
    Statement st(db_, "DELETE FROM settings WHERE key = ?1");
    st.bind(1, key);
    check_done(db_, st.step());
}

void SqliteSettingsStore::delete_all() {
    exec("DELETE FROM settings");
}

// --- the live store ---

std::filesystem::path default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "pig";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "pig";
    return std::filesystem::path(".pig");
}

std::unique_ptr<SettingsStore> open_settings(const std::filesystem::path& folder) {
    const auto dir = folder.empty() ? default_data_dir() : folder;
    const auto file = dir / "settings.sqlite";
    try {
        return std::make_unique<SqliteSettingsStore>(file);
    } catch (const std::exception& first) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec) || std::filesystem::file_size(file, ec) == 0) {
            log_error("{}; playing on with settings that will not be kept", first.what());
            return std::make_unique<MemorySettingsStore>();
        }
        const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        auto aside = file;
        aside += ".corrupt-" + std::to_string(stamp);
        log_error("{}; moved aside to {}", first.what(), aside.string());
        std::filesystem::rename(file, aside, ec);
        for (const char* suffix : {"-wal", "-shm"}) {
            auto extra = file;
            extra += suffix;
            std::filesystem::remove(extra, ec);
        }
        try {
            return std::make_unique<SqliteSettingsStore>(file);
        } catch (const std::exception& second) {
            log_error("{}; playing on with settings that will not be kept", second.what());
            return std::make_unique<MemorySettingsStore>();
        }
    }
}

namespace {
std::unique_ptr<SettingsStore>& live_store() {
    static std::unique_ptr<SettingsStore> s = std::make_unique<MemorySettingsStore>();
    return s;
}
}  // namespace

SettingsStore& settings() {
    return *live_store();
}

void install_settings(std::unique_ptr<SettingsStore> store) {
    live_store() = store ? std::move(store) : std::make_unique<MemorySettingsStore>();
}

}  // namespace pig::engine
