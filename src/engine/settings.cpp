#include "engine/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "log/log.hpp"
#include "sqlite/sqlite.hpp"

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

// The store's errors carry its own prefix, whatever SQLite operation failed.
[[noreturn]] void fail(const sqlite::Error& e) {
    throw std::runtime_error("settings: " + e.message());
}

sqlite::Statement prepare(const sqlite::Database& db, const char* sql) {
    try {
        return sqlite::Statement(db.handle(), sql);
    } catch (const sqlite::Error& e) {
        fail(e);
    }
}

// A statement without rows, the key and any values bound in order; a failure throws.
template <class... V>
void run(const sqlite::Database& db, const char* sql, const std::string& key, const V&... values) {
    auto st = prepare(db, sql);
    try {
        st.bind(1, key);
        int i = 2;
        (st.bind(i++, values), ...);
        st.run();
    } catch (const sqlite::Error& e) {
        fail(e);
    }
}

// The first row's first column. A read that fails reads as absent, as a missing key does: the
// game goes on with its defaults.
template <class Read>
auto first(const sqlite::Database& db, const char* sql, const std::string& key, Read read)
    -> std::optional<decltype(read(std::declval<sqlite::Statement&>()))> {
    auto st = prepare(db, sql);
    try {
        st.bind(1, key);
        if (st.step()) return read(st);
    } catch (const sqlite::Error&) {
    }
    return std::nullopt;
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
    try {
        db_ = std::make_unique<sqlite::Database>(
            file.string(), sqlite::Database::Options{false, std::chrono::milliseconds(2000)});
        db_->exec("PRAGMA journal_mode=WAL");
        db_->exec("PRAGMA synchronous=NORMAL");
        db_->exec(
            "CREATE TABLE IF NOT EXISTS settings ("
            " key TEXT PRIMARY KEY NOT NULL,"
            " text_value TEXT,"
            " int_value INTEGER)");
    } catch (const sqlite::Error& e) {
        fail(e);
    }
    auto check = prepare(*db_, "PRAGMA quick_check");
    bool ok = false;
    try {
        ok = check.step() && check.column_text(0) == "ok";
    } catch (const sqlite::Error&) {
    }
    if (!ok) throw std::runtime_error("settings: " + file.string() + " is damaged");
}

SqliteSettingsStore::~SqliteSettingsStore() = default;

std::optional<std::string> SqliteSettingsStore::find_string(const std::string& key) const {
    return first(*db_, "SELECT text_value FROM settings WHERE key = ?1 AND text_value IS NOT NULL",
                 key, [](sqlite::Statement& st) { return st.column_text(0); });
}

std::optional<std::int32_t> SqliteSettingsStore::find_int(const std::string& key) const {
    return first(*db_, "SELECT int_value FROM settings WHERE key = ?1 AND int_value IS NOT NULL",
                 key,
                 [](sqlite::Statement& st) { return static_cast<std::int32_t>(st.column_int(0)); });
}

void SqliteSettingsStore::set_string(const std::string& key, const std::string& value) {
    run(*db_,
        "INSERT INTO settings(key, text_value, int_value) VALUES(?1, ?2, NULL)"
        " ON CONFLICT(key) DO UPDATE SET text_value = ?2, int_value = NULL",
        key, std::string_view(value));
}

void SqliteSettingsStore::set_int(const std::string& key, std::int32_t value) {
    run(*db_,
        "INSERT INTO settings(key, text_value, int_value) VALUES(?1, NULL, ?2)"
        " ON CONFLICT(key) DO UPDATE SET text_value = NULL, int_value = ?2",
        key, std::int64_t{value});
}

bool SqliteSettingsStore::has_key(const std::string& key) const {
    return first(*db_, "SELECT 1 FROM settings WHERE key = ?1", key,
                 [](sqlite::Statement&) { return true; })
        .has_value();
}

void SqliteSettingsStore::delete_key(const std::string& key) {
    run(*db_, "DELETE FROM settings WHERE key = ?1", key);
}

void SqliteSettingsStore::delete_all() {
    try {
        db_->exec("DELETE FROM settings");
    } catch (const sqlite::Error& e) {
        fail(e);
    }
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
