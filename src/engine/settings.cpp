#include "engine/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <vector>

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

// A file that is there but holds no settings store of ours. Only such a file is moved aside; a
// file we merely cannot write is kept as it is.
class Damaged : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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

// --- looking at a file without writing to it or beside it ---

struct Row {
    std::string key;
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
};

struct Inspection {
    enum class Health { sound, damaged, unreadable } health = Health::unreadable;
    std::string reason;
    std::vector<Row> rows;
};

// A raw connection and statement, because the result codes tell damage from other failures.
struct RawDb {
    sqlite3* db = nullptr;
    ~RawDb() { sqlite3_close_v2(db); }
};

struct RawQuery {
    sqlite3_stmt* st = nullptr;
    int rc = SQLITE_OK;
    RawQuery(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~RawQuery() { sqlite3_finalize(st); }
    bool row() {
        if (rc != SQLITE_OK && rc != SQLITE_ROW) return false;
        rc = sqlite3_step(st);
        return rc == SQLITE_ROW;
    }
    bool failed() const { return rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE; }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(st, col);
        const int n = sqlite3_column_bytes(st, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }
};

bool is_damage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// The file name as a URI path: everything but unreserved characters and '/' percent-encoded.
std::string uri_of(const std::filesystem::path& file, const char* query) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    std::error_code ec;
    auto path = std::filesystem::absolute(file, ec);
    if (ec) path = file;
    for (unsigned char c : path.string()) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?" + query;
}

// Our table's columns in order; a settings table of any other shape is another program's.
constexpr struct {
    const char* name;
    const char* type;
    int pk;
} kColumns[] = {{"key", "TEXT", 1}, {"text_value", "TEXT", 0}, {"int_value", "INTEGER", 0}};

// The integrity and shape checks, on any connection. Sound means the file is ours or holds no
// settings table yet (`columns` is then 0).
Inspection check_file(sqlite3* db, std::size_t& columns) {
    Inspection seen;
    auto failure = [&](const RawQuery& q) {
        seen.health =
            is_damage(q.rc) ? Inspection::Health::damaged : Inspection::Health::unreadable;
        seen.reason = sqlite3_errmsg(db);
        return seen;
    };
    {
        RawQuery check(db, "PRAGMA quick_check");
        const bool got = check.row();
        if (check.failed()) return failure(check);
        if (!got || check.text(0) != "ok") {
            seen.health = Inspection::Health::damaged;
            seen.reason = got ? check.text(0) : "no integrity report";
            return seen;
        }
    }
    columns = 0;
    bool ours = true;
    {
        RawQuery shape(db, "PRAGMA table_info(settings)");
        while (shape.row()) {
            if (columns >= std::size(kColumns) || shape.text(1) != kColumns[columns].name ||
                shape.text(2) != kColumns[columns].type ||
                sqlite3_column_int(shape.st, 5) != kColumns[columns].pk) {
                ours = false;
            }
            ++columns;
        }
        if (shape.failed()) return failure(shape);
    }
    if (columns != 0 && (!ours || columns != std::size(kColumns))) {
        seen.health = Inspection::Health::damaged;
        seen.reason = "its settings table has other columns";
        return seen;
    }
    seen.health = Inspection::Health::sound;
    return seen;
}

Inspection inspect_with(const std::filesystem::path& file, const char* how) {
    Inspection seen;
    RawDb h;
    const std::string uri = uri_of(file, how);
    if (sqlite3_open_v2(uri.c_str(), &h.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        seen.reason = h.db ? sqlite3_errmsg(h.db) : "out of memory";
        return seen;
    }
    sqlite3_extended_result_codes(h.db, 1);
    std::size_t columns = 0;
    seen = check_file(h.db, columns);
    if (seen.health != Inspection::Health::sound || columns == 0) return seen;
    RawQuery all(h.db, "SELECT key, text_value, int_value FROM settings");
    while (all.row()) {
        Row r{all.text(0), std::nullopt, std::nullopt};
        if (sqlite3_column_type(all.st, 1) != SQLITE_NULL) r.text = all.text(1);
        if (sqlite3_column_type(all.st, 2) != SQLITE_NULL)
            r.integer = sqlite3_column_int64(all.st, 2);
        seen.rows.push_back(std::move(r));
    }
    if (all.failed()) {
        seen.health =
            is_damage(all.rc) ? Inspection::Health::damaged : Inspection::Health::unreadable;
        seen.reason = sqlite3_errmsg(h.db);
    }
    return seen;
}

// Read-only first; a WAL file in a folder we cannot write needs its side files, which cannot be
// made there, so it is then read as it stands on disk.
Inspection inspect(const std::filesystem::path& file) {
    Inspection seen = inspect_with(file, "mode=ro");
    if (seen.health == Inspection::Health::unreadable) {
        Inspection again = inspect_with(file, "immutable=1");
        if (again.health != Inspection::Health::unreadable) return again;
    }
    return seen;
}

bool has_content(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) > 0;
}

// The same checks as inspect_with, on the store's own connection: a start then opens the file
// once. Damage throws Damaged; a check that cannot run for another reason throws, so that
// open_settings looks at the file read-only.
void check_health(sqlite3* db, const std::filesystem::path& file) {
    std::size_t columns = 0;
    const Inspection seen = check_file(db, columns);
    if (seen.health == Inspection::Health::damaged)
        throw Damaged("settings: " + file.string() + " is damaged: " + seen.reason);
    if (seen.health == Inspection::Health::unreadable)
        throw std::runtime_error("settings: cannot read " + file.string() + ": " + seen.reason);
}

}  // namespace

SqliteSettingsStore::SqliteSettingsStore(const std::filesystem::path& file) : file_(file) {
    std::error_code ec;
    // Only a folder made here is made owner-only; the mode of one that was there is the user's.
    if (file.has_parent_path() && std::filesystem::create_directories(file.parent_path(), ec))
        ::chmod(file.parent_path().c_str(), 0700);
    const bool existed = has_content(file);
    // Create the file owner-only before SQLite opens it; its WAL files take the same mode.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("settings: cannot open " + file.string() + ": " +
                                 std::strerror(errno));
    }
    ::close(fd);
    try {
        db_ = std::make_unique<sqlite::Database>(
            file.string(), sqlite::Database::Options{false, std::chrono::milliseconds(2000)});
        // Looked at before anything is written, so that another program's file stays as it is.
        if (existed) check_health(db_->handle(), file);
        // The WAL and its index stay beside the file when the store closes, emptied: a start
        // then neither creates nor deletes them (nor takes the locks that go with it), and a
        // reader without write access to the folder can still open the store. Commits and
        // recovery after a crash are those of WAL mode, as before.
        int persist = 1;
        sqlite3_file_control(db_->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        db_->exec("PRAGMA journal_size_limit=0");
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

namespace {

OpenedSettings in_memory(std::string notice) {
    log_error("{}", notice);
    return {std::make_unique<MemorySettingsStore>(), std::move(notice), SettingsTrouble::not_saved};
}

// The stored settings, to be used in this run only.
OpenedSettings read_only(const std::string& why, const std::vector<Row>& rows,
                         const std::filesystem::path& file) {
    auto store = std::make_unique<MemorySettingsStore>();
    for (const auto& r : rows) {
        if (r.text) {
            store->set_string(r.key, *r.text);
        } else if (r.integer) {
            store->set_int(r.key, static_cast<std::int32_t>(*r.integer));
        }
    }
    std::string notice = "settings: " + file.string() +
                         " cannot be written; the stored settings apply, but changes will not be "
                         "saved (" +
                         why + ")";
    log_error("{}", notice);
    return {std::move(store), std::move(notice), SettingsTrouble::not_saved};
}

// Moves the file and its side files to one free name beside it, then starts a new store.
OpenedSettings move_aside(const std::string& why, const std::filesystem::path& file) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    auto aside = file;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(aside, ec); ++n) {
        aside = file;
        aside += ".corrupt-" + std::to_string(stamp) + "-" + std::to_string(n);
    }
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        return in_memory(why + "; it cannot be moved aside (" + ec.message() +
                         "), so default settings are used and will not be saved");
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        auto side = file;
        side += suffix;
        auto side_aside = aside;
        side_aside += suffix;
        if (std::filesystem::exists(side, ec)) std::filesystem::rename(side, side_aside, ec);
    }
    try {
        auto store = std::make_unique<SqliteSettingsStore>(file);
        std::string notice =
            why + "; it was moved to " + aside.string() + " and default settings are used";
        log_error("{}", notice);
        return {std::move(store), std::move(notice), SettingsTrouble::started_afresh};
    } catch (const std::exception& e) {
        return in_memory(why + "; moved to " + aside.string() + ", but " + e.what() +
                         ", so settings will not be saved");
    }
}

}  // namespace

OpenedSettings open_settings(const std::filesystem::path& folder) {
    const auto dir = folder.empty() ? default_data_dir() : folder;
    const auto file = dir / "settings.sqlite";
    try {
        return {std::make_unique<SqliteSettingsStore>(file), {}};
    } catch (const Damaged& e) {
        return move_aside(e.what(), file);
    } catch (const std::exception& e) {
        // Not damaged: it cannot be written, or cannot be used at all.
        if (!has_content(file)) {
            return in_memory(std::string(e.what()) + "; settings will not be saved");
        }
        const auto seen = inspect(file);
        switch (seen.health) {
            case Inspection::Health::sound:
                return read_only(e.what(), seen.rows, file);
            case Inspection::Health::damaged:
                return move_aside("settings: " + file.string() + " is damaged: " + seen.reason,
                                  file);
            case Inspection::Health::unreadable:
                break;
        }
        return in_memory(std::string(e.what()) + " (" + seen.reason +
                         "); settings will not be saved");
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
