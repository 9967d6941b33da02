// The SQLite store: one file, WAL journal, foreign keys on, schema version in user_version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log.hpp"
#include "sqlite/sqlite.hpp"
#include "storage_backend.hpp"
#include "storage_schema.hpp"

namespace pig::server {
namespace {

// The file holds PIN digests: a new one is made owner-only whatever the umask (SQLite gives its
// -wal and -shm files the main file's mode). An existing file keeps the mode its owner chose,
// with a warning when others may read it.
const std::string& prepare_file(const std::string& path) {
    // Neither value names a database file that could be created ahead of time, so there is nothing
    // to protect. The function returns its own argument by reference, so the caller's string must
    // outlive the result.
    if (path.empty() || path == ":memory:") return path;
    // O_EXCL makes creation and the existence check one step: the call succeeds only if this
    // process made the file, so the fchmod below can never alter the mode of a database that was
    // already there. The umask can only take bits away from 0600, and fchmod puts back any owner
    // bit it removed. The empty file left behind is a valid new database to SQLite.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
        return path;
    }
    struct stat st {};
    // errno is tested first because stat may overwrite it. The mask 077 picks out the group and
    // other bits: mode 0644 gives 044 and is reported, 0600 gives 0 and passes silently. Startup
    // goes on either way.
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        pig::log::log_error("database {} may be read by other users (mode {:o}): chmod 600 it",
                            path, st.st_mode & 0777);
    }
    return path;  // any other failure is SQLite's to report
}

// SQLite integers are signed 64-bit, so unsigned ids and link codes are stored by bit pattern. A
// value of 2^63 or more lands in the column as a negative number, for instance 2^64 - 1 as -1, and
// as_u64 turns it back into the same value. Equality lookups work across the whole range, but
// ordering or comparing such columns in SQL would not follow the unsigned order.
std::int64_t as_i64(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}
std::uint64_t as_u64(std::int64_t v) {
    return static_cast<std::uint64_t>(v);
}

// The statements are prepared once and reused by the methods of SqliteBackend. Preparing checks
// table and column names, so this can only be built once the schema is up to date. The parameter
// numbers and column order in each text are a contract with the method that binds and reads it, so
// change both together.
struct Statements {
    // Both seq columns are numbered per owner or account as the highest present plus one, or 1
    // when there is no row. On a conflict the two differ: a friendship keeps its seq and only
    // changes state, so the list order is stable, while a channel token takes the new seq and
    // becomes the newest. With tokens A=1 and B=2, adding A again gives A=3, and a trim to one row
    // then drops B.
    explicit Statements(sqlite3* db)
        : insert_account(
              db,
              "INSERT INTO accounts(pin_salt, pin_hash, pin_iter, auth, link_code, "
              "ext_issuer, ext_subject, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
          account(db, "SELECT id, name, auth, link_code FROM accounts WHERE id = ?1"),
          account_by_ext(db,
                         "SELECT id, name, auth, link_code FROM accounts "
                         "WHERE ext_issuer = ?1 AND ext_subject = ?2"),
          account_by_name(db, "SELECT id, name, auth, link_code FROM accounts WHERE name_key = ?1"),
          pin(db, "SELECT pin_salt, pin_hash, pin_iter FROM accounts WHERE id = ?1"),
          set_pin(db,
                  "UPDATE accounts SET pin_salt = ?2, pin_hash = ?3, pin_iter = ?4 WHERE id = ?1"),
          name_owner(db, "SELECT id FROM accounts WHERE name_key = ?1"),
          set_name(db, "UPDATE accounts SET name = ?2, name_key = ?3 WHERE id = ?1"),
          delete_account(db, "DELETE FROM accounts WHERE id = ?1"),
          count(db, "SELECT COUNT(*) FROM accounts"),
          friendship(db, "SELECT state FROM friendships WHERE owner = ?1 AND friend = ?2"),
          upsert_friendship(
              db,
              "INSERT INTO friendships(owner, friend, state, seq) VALUES (?1, ?2, ?3, "
              "(SELECT COALESCE(MAX(seq), 0) + 1 FROM friendships WHERE owner = ?1)) "
              "ON CONFLICT(owner, friend) DO UPDATE SET state = excluded.state"),
          friends_of(db,
                     "SELECT f.friend, COALESCE(a.name, ''), f.state FROM friendships f "
                     "JOIN accounts a ON a.id = f.friend WHERE f.owner = ?1 ORDER BY f.seq"),
          listed_by(db, "SELECT owner FROM friendships WHERE friend = ?1"),
          add_channel(db,
                      "INSERT INTO channel_ids(account, token, seq) VALUES (?1, ?2, "
                      "(SELECT COALESCE(MAX(seq), 0) + 1 FROM channel_ids WHERE account = ?1)) "
                      "ON CONFLICT(account, token) DO UPDATE SET seq = excluded.seq"),
          trim_channels(db,
                        "DELETE FROM channel_ids WHERE account = ?1 AND token NOT IN "
                        "(SELECT token FROM channel_ids WHERE account = ?1 "
                        "ORDER BY seq DESC LIMIT ?2)"),
          remove_channel(db, "DELETE FROM channel_ids WHERE account = ?1 AND token = ?2"),
          channels(db, "SELECT token FROM channel_ids WHERE account = ?1 ORDER BY token"),
          add_push(db,
                   "INSERT INTO push_notifications(recipient, data, created) VALUES (?1, ?2, ?3)"),
          pushes(db,
                 "SELECT id, recipient, data, created FROM push_notifications "
                 "WHERE recipient = ?1 ORDER BY id"),
          pending(db, "SELECT id, recipient, data, created FROM push_notifications ORDER BY id"),
          delete_push(db, "DELETE FROM push_notifications WHERE id = ?1"),
          delete_old(db, "DELETE FROM push_notifications WHERE created < ?1"),
          trim_pushes(db,
                      "DELETE FROM push_notifications WHERE recipient = ?1 AND id NOT IN "
                      "(SELECT id FROM push_notifications WHERE recipient = ?1 "
                      "ORDER BY id DESC LIMIT ?2)") {}

    sqlite::Statement insert_account, account, account_by_ext, account_by_name, pin, set_pin,
        name_owner, set_name, delete_account, count, friendship, upsert_friendship, friends_of,
        listed_by, add_channel, trim_channels, remove_channel, channels, add_push, pushes, pending,
        delete_push, delete_old, trim_pushes;
};

class SqliteBackend final : public StorageBackend {
  public:
    explicit SqliteBackend(const std::string& path);

    int schema_version() override;
    std::string journal_mode() override;
    Account create_account(std::string_view ext_issuer, std::string_view ext_subject,
                           const PinRecord& pin, std::int32_t auth, std::uint64_t link_code,
                           std::int64_t now_unix) override;
    std::optional<Account> account(std::uint64_t id) override;
    std::optional<Account> account_by_ext(std::string_view issuer,
                                          std::string_view subject) override;
    std::optional<Account> account_by_name_key(std::string_view key) override;
    std::optional<PinRecord> pin_record(std::uint64_t id) override;
    void set_pin(std::uint64_t id, const PinRecord& pin) override;
    bool set_name(std::uint64_t id, std::string_view name, std::string_view key) override;
    bool delete_account(std::uint64_t id) override;
    std::size_t account_count() override;
    std::optional<FriendState> friendship(std::uint64_t owner, std::uint64_t other) override;
    void set_friendship(std::uint64_t owner, std::uint64_t other, FriendState state) override;
    std::vector<FriendRow> friends_of(std::uint64_t owner) override;
    std::vector<std::uint64_t> listed_by(std::uint64_t subject) override;
    void add_channel(std::uint64_t account, std::string_view token, std::size_t keep) override;
    void remove_channel(std::uint64_t account, std::string_view token) override;
    std::vector<std::string> channels(std::uint64_t account) override;
    std::int64_t add_push(std::uint64_t recipient, std::string_view data_json,
                          std::int64_t now_unix, std::size_t keep) override;
    std::vector<PushRow> pushes_for(std::uint64_t recipient) override;
    std::vector<PushRow> pending_pushes() override;
    void delete_push(std::int64_t id) override;
    std::size_t delete_pushes_before(std::int64_t cutoff_unix) override;
    void checkpoint() override;

  private:
    void migrate();
    // Steps the statement once and reads one account, or gives nullopt when no row matches. The
    // three account SELECTs must all keep the column order id, name, auth, link_code.
    static std::optional<Account> read_account(sqlite::Statement& s);

    // Declared before st_ so that it is destroyed after it: the prepared statements must be
    // finalized while the connection is still open.
    sqlite::Database db_;
    // Held by pointer because it cannot be constructed in the initializer list: the tables it
    // refers to may not exist until migrate() has run.
    std::unique_ptr<Statements> st_;
};

// prepare_file runs inside the initializer, so a new file has its owner-only mode before SQLite
// opens it and writes anything.
SqliteBackend::SqliteBackend(const std::string& path) : db_(prepare_file(path)) {
    db_.exec("PRAGMA foreign_keys = ON");
    // An in-memory database cannot use WAL. The switch also cannot be made inside a transaction,
    // so it comes before migrate(), and the block ends the statement before the schema work
    // starts.
    if (path != ":memory:") {
        sqlite::Statement wal(db_.handle(), "PRAGMA journal_mode = WAL");
        wal.step();
    }
    // In WAL mode this level syncs at checkpoints rather than at each commit. A power loss may
    // undo the latest commits, but the database stays consistent.
    db_.exec("PRAGMA synchronous = NORMAL");
    migrate();
    st_ = std::make_unique<Statements>(db_.handle());
}

// Brings the file up to the server's version in one transaction. The stored version lives in the
// database header and is transactional too, so the table changes and the new number take effect
// together or not at all.
void SqliteBackend::migrate() {
    const int v = schema_version();
    // A file written by a newer server is refused, because its tables may not match the statements
    // used here. This throws out of the constructor, so no backend is made.
    if (v > Storage::kSchemaVersion) {
        throw sqlite::Error("database schema version " + std::to_string(v) +
                            " is newer than this server (" +
                            std::to_string(Storage::kSchemaVersion) + ")");
    }
    if (v == Storage::kSchemaVersion) return;
    sqlite::Transaction t(db_);
    // Steps run in array order, so their versions must ascend. A new file reports 0 and gets both
    // steps; one at version 1 gets only the second. The number stored afterwards is
    // Storage::kSchemaVersion, which must therefore equal the last step's version.
    for (const auto& step : kSchemaSteps) {
        if (v < step.version) db_.exec(step.sqlite);
    }
    // A pragma takes no bound value; the number is the server's own constant.
    db_.exec("PRAGMA user_version = " + std::to_string(Storage::kSchemaVersion));
    t.commit();
}

// Prepares its own statement instead of using st_, since migrate() calls it before st_ exists. A
// database that was never stamped reports 0.
int SqliteBackend::schema_version() {
    sqlite::Statement s(db_.handle(), "PRAGMA user_version");
    return s.step() ? static_cast<int>(s.column_int(0)) : 0;
}

// Asks SQLite for the mode actually in force, which can differ from the one the constructor
// requested, as with an in-memory database.
std::string SqliteBackend::journal_mode() {
    sqlite::Statement s(db_.handle(), "PRAGMA journal_mode");
    return s.step() ? s.column_text(0) : std::string();
}

std::optional<Account> SqliteBackend::read_account(sqlite::Statement& s) {
    if (!s.step()) return std::nullopt;
    Account a;
    a.id = as_u64(s.column_int(0));
    a.name = s.column_text(1);
    a.auth = static_cast<std::int32_t>(s.column_int(2));
    a.link_code = as_u64(s.column_int(3));
    return a;
}

Account SqliteBackend::create_account(std::string_view ext_issuer, std::string_view ext_subject,
                                      const PinRecord& pin, std::int32_t auth,
                                      std::uint64_t link_code, std::int64_t now_unix) {
    sqlite::Use s(st_->insert_account);
    s->bind_blob(1, pin.salt).bind_blob(2, pin.hash).bind(3, pin.iterations).bind(4, auth);
    s->bind(5, as_i64(link_code));
    // An account without an outside identity stores NULL in both columns. SQLite treats NULLs as
    // distinct in a unique index, so any number of such accounts can coexist, whereas two rows
    // with empty strings would collide. Only the subject decides: with an empty subject, the
    // issuer is dropped.
    if (ext_subject.empty()) {
        s->bind_null(6).bind_null(7);
    } else {
        s->bind(6, ext_issuer).bind(7, ext_subject);
    }
    s->bind(8, now_unix);
    s->run();
    // The result is put together from the arguments and the new row id without reading the row
    // back. The name is left at its default because the insert stores none; set_name fills it
    // later.
    Account a;
    a.id = as_u64(db_.last_insert_rowid());
    a.auth = auth;
    a.link_code = link_code;
    return a;
}

std::optional<Account> SqliteBackend::account(std::uint64_t id) {
    sqlite::Use s(st_->account);
    s->bind(1, as_i64(id));
    return read_account(*s);
}

std::optional<Account> SqliteBackend::account_by_ext(std::string_view issuer,
                                                     std::string_view subject) {
    sqlite::Use s(st_->account_by_ext);
    s->bind(1, issuer).bind(2, subject);
    return read_account(*s);
}

std::optional<Account> SqliteBackend::account_by_name_key(std::string_view key) {
    sqlite::Use s(st_->account_by_name);
    s->bind(1, key);
    return read_account(*s);
}

std::optional<PinRecord> SqliteBackend::pin_record(std::uint64_t id) {
    sqlite::Use s(st_->pin);
    s->bind(1, as_i64(id));
    // No row means the account does not exist, since all three pin columns are NOT NULL.
    if (!s->step()) return std::nullopt;
    PinRecord p;
    p.salt = s->column_blob(0);
    p.hash = s->column_blob(1);
    p.iterations = static_cast<std::int32_t>(s->column_int(2));
    return p;
}

// An unknown id matches no row and changes nothing, and the caller is not told.
void SqliteBackend::set_pin(std::uint64_t id, const PinRecord& pin) {
    sqlite::Use s(st_->set_pin);
    s->bind(1, as_i64(id)).bind_blob(2, pin.salt).bind_blob(3, pin.hash).bind(4, pin.iterations);
    s->run();
}

// Returns false in two cases: the key belongs to another account, or the id does not exist. Both
// the lookup and the update sit in one transaction, and the UNIQUE constraint on name_key backs
// the rule in the schema.
bool SqliteBackend::set_name(std::uint64_t id, std::string_view name, std::string_view key) {
    sqlite::Transaction t(db_);
    {
        sqlite::Use owner(st_->name_owner);
        owner->bind(1, key);
        // An account that already holds the key may go on, so it can change how its name is
        // written while the key stays the same. The early return leaves the transaction
        // uncommitted, with nothing written yet.
        if (owner->step() && as_u64(owner->column_int(0)) != id) return false;
    }
    sqlite::Use s(st_->set_name);
    s->bind(1, as_i64(id)).bind(2, name).bind(3, key);
    s->run();
    // Read before the commit, while the count still belongs to the update. An UPDATE counts
    // matched rows even if the values are the same, so setting an unchanged name still returns
    // true.
    const bool changed = db_.changes() == 1;
    t.commit();
    return changed;
}

// Deleting the row also removes, through the cascades, the account's friendships in both
// directions, its channel tokens and its queued pushes.
bool SqliteBackend::delete_account(std::uint64_t id) {
    sqlite::Transaction t(db_);
    sqlite::Use s(st_->delete_account);
    s->bind(1, as_i64(id));
    s->run();
    // SQLite leaves cascaded deletes out of this count, so it is 1 for an existing account however
    // many dependent rows went with it, and 0 for an unknown id.
    const bool deleted = db_.changes() == 1;
    t.commit();
    return deleted;
}

std::size_t SqliteBackend::account_count() {
    sqlite::Use s(st_->count);
    return s->step() ? static_cast<std::size_t>(s->column_int(0)) : 0;
}

std::optional<FriendState> SqliteBackend::friendship(std::uint64_t owner, std::uint64_t other) {
    sqlite::Use s(st_->friendship);
    s->bind(1, as_i64(owner)).bind(2, as_i64(other));
    if (!s->step()) return std::nullopt;
    // The enum's numeric value is what the table stores, so renumbering FriendState would change
    // the meaning of existing rows.
    return static_cast<FriendState>(s->column_int(0));
}

// Writes only the owner's side. The row for the opposite direction is separate and needs its own
// call.
void SqliteBackend::set_friendship(std::uint64_t owner, std::uint64_t other, FriendState state) {
    sqlite::Use s(st_->upsert_friendship);
    s->bind(1, as_i64(owner)).bind(2, as_i64(other)).bind(3, static_cast<std::int64_t>(state));
    s->run();
}

// Rows come in the order the friendships were first added, whatever state changes followed. A
// friend who has no name yet appears with an empty one.
std::vector<FriendRow> SqliteBackend::friends_of(std::uint64_t owner) {
    sqlite::Use s(st_->friends_of);
    s->bind(1, as_i64(owner));
    std::vector<FriendRow> out;
    while (s->step()) {
        out.push_back({as_u64(s->column_int(0)), s->column_text(1),
                       static_cast<FriendState>(s->column_int(2))});
    }
    return out;
}

// The reverse of friends_of: the accounts that have a row pointing at the subject, in any state
// and in no promised order. The index on friend serves this lookup, as the primary key starts with
// owner.
std::vector<std::uint64_t> SqliteBackend::listed_by(std::uint64_t subject) {
    sqlite::Use s(st_->listed_by);
    s->bind(1, as_i64(subject));
    std::vector<std::uint64_t> out;
    while (s->step()) out.push_back(as_u64(s->column_int(0)));
    return out;
}

// Adding and trimming share a transaction, so a reader on another connection never sees more than
// the limit because of this call. The token just added has the highest seq and survives whenever
// keep is at least 1; with keep at 0 the trim removes every token of the account.
void SqliteBackend::add_channel(std::uint64_t account, std::string_view token, std::size_t keep) {
    sqlite::Transaction t(db_);
    {
        sqlite::Use s(st_->add_channel);
        s->bind(1, as_i64(account)).bind(2, token);
        s->run();
    }
    sqlite::Use trim(st_->trim_channels);
    trim->bind(1, as_i64(account)).bind(2, static_cast<std::int64_t>(keep));
    trim->run();
    t.commit();
}

void SqliteBackend::remove_channel(std::uint64_t account, std::string_view token) {
    sqlite::Use s(st_->remove_channel);
    s->bind(1, as_i64(account)).bind(2, token);
    s->run();
}

// Sorted by token text, not by how recently each was registered.
std::vector<std::string> SqliteBackend::channels(std::uint64_t account) {
    sqlite::Use s(st_->channels);
    s->bind(1, as_i64(account));
    std::vector<std::string> out;
    while (s->step()) out.push_back(s->column_text(0));
    return out;
}

std::int64_t SqliteBackend::add_push(std::uint64_t recipient, std::string_view data_json,
                                     std::int64_t now_unix, std::size_t keep) {
    sqlite::Transaction t(db_);
    std::int64_t id = 0;
    {
        sqlite::Use s(st_->add_push);
        s->bind(1, as_i64(recipient)).bind(2, data_json).bind(3, now_unix);
        s->run();
        // Taken straight after the insert, while the connection's last row id is certainly this
        // push.
        id = db_.last_insert_rowid();
    }
    // A recipient who never comes back must not make the file grow without end.
    sqlite::Use trim(st_->trim_pushes);
    // Ids grow with each insert, so keeping the highest ones keeps the newest pushes. With keep at
    // 3 and ids 4, 7, 9 and 12, row 4 goes. With keep at 0 the new row goes as well, though its id
    // is still returned.
    trim->bind(1, as_i64(recipient)).bind(2, static_cast<std::int64_t>(keep));
    trim->run();
    t.commit();
    return id;
}

std::vector<PushRow> SqliteBackend::pushes_for(std::uint64_t recipient) {
    sqlite::Use s(st_->pushes);
    s->bind(1, as_i64(recipient));
    std::vector<PushRow> out;
    while (s->step()) {
        out.push_back(
            {s->column_int(0), as_u64(s->column_int(1)), s->column_text(2), s->column_int(3)});
    }
    return out;
}

// Covers all recipients in one list ordered by id, which is the order in which the pushes were
// queued.
std::vector<PushRow> SqliteBackend::pending_pushes() {
    sqlite::Use s(st_->pending);
    std::vector<PushRow> out;
    while (s->step()) {
        out.push_back(
            {s->column_int(0), as_u64(s->column_int(1)), s->column_text(2), s->column_int(3)});
    }
    return out;
}

void SqliteBackend::delete_push(std::int64_t id) {
    sqlite::Use s(st_->delete_push);
    // Push ids are signed in the interface, so unlike account ids they are bound without
    // conversion. Deleting an id that is already gone does nothing.
    s->bind(1, id);
    s->run();
}

// The cutoff is exclusive: a push created exactly at cutoff_unix stays. It must use the same clock
// and unit as the now_unix given to add_push.
std::size_t SqliteBackend::delete_pushes_before(std::int64_t cutoff_unix) {
    sqlite::Use s(st_->delete_old);
    s->bind(1, cutoff_unix);
    s->run();
    return static_cast<std::size_t>(db_.changes());
}

void SqliteBackend::checkpoint() {
    db_.checkpoint();
}

}  // namespace

// The only way in from outside, as the class itself is local to this source file. The constructor
// has already migrated the schema and prepared the statements, so the returned backend is ready
// for use.
std::unique_ptr<StorageBackend> open_sqlite_backend(const std::string& path) {
    return std::make_unique<SqliteBackend>(path);
}

}  // namespace pig::server
