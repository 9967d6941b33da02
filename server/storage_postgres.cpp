// The PostgreSQL store, for several server nodes sharing one database. Every value goes through
// a statement prepared on the connection. What the SQLite store gets from its single writer is
// made explicit here: ids come from identity columns, name uniqueness from the unique index, and
// the per-account orderings and limits (friend order, channels, stored notifications) from
// locking the account's row for the length of the transaction that changes them.
//   connection: connect, prepare, reconnect once on a broken link
//   migrations: the shared step list under an advisory lock
//   the calls
#include <pqxx/pqxx>
#include <type_traits>

#include "log/log.hpp"
#include "storage_backend.hpp"
#include "storage_schema.hpp"

namespace pig::server {
namespace {

// Ids and link codes are unsigned in the program but travel as signed 64-bit integers. The cast
// keeps the bits, so the largest unsigned value is stored as -1 and as_u64 turns it back.
std::int64_t as_i64(std::uint64_t v) {
    return static_cast<std::int64_t>(v);
}
std::uint64_t as_u64(std::int64_t v) {
    return static_cast<std::uint64_t>(v);
}
// A string_view need not end in a zero byte; the copy does, and it owns its characters.
std::string text(std::string_view v) {
    return std::string(v);
}
// Salts and digests may contain zero bytes; binarystring carries the length, so they are not cut
// short as text would be.
pqxx::binarystring bytes(const std::vector<std::uint8_t>& v) {
    return pqxx::binarystring(v.data(), v.size());
}
std::vector<std::uint8_t> bytes(const pqxx::field& f) {
    const pqxx::binarystring b(f);
    return {b.data(), b.data() + b.size()};
}

// The schema version lives in a one-row table beside the data.
constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS pig_schema ("
    "only_row BOOLEAN PRIMARY KEY DEFAULT TRUE CHECK (only_row), version INTEGER NOT NULL)";
// Nodes starting at once take turns to migrate (the key is arbitrary but fixed).
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7365262914)";

// Name, SQL. Positional parameters are $1, $2, ...
constexpr std::pair<const char*, const char*> kStatements[] = {
    {"version", "SELECT version FROM pig_schema"},
    {"insert_account",
     "INSERT INTO accounts(pin_salt, pin_hash, pin_iter, auth, link_code, ext_issuer, "
     "ext_subject, created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id"},
    {"account", "SELECT id, name, auth, link_code FROM accounts WHERE id = $1"},
    {"account_by_ext",
     "SELECT id, name, auth, link_code FROM accounts WHERE ext_issuer = $1 AND ext_subject = $2"},
    {"account_by_name", "SELECT id, name, auth, link_code FROM accounts WHERE name_key = $1"},
    {"pin", "SELECT pin_salt, pin_hash, pin_iter FROM accounts WHERE id = $1"},
    {"set_pin", "UPDATE accounts SET pin_salt = $2, pin_hash = $3, pin_iter = $4 WHERE id = $1"},
    {"name_owner", "SELECT id FROM accounts WHERE name_key = $1"},
    {"set_name", "UPDATE accounts SET name = $2, name_key = $3 WHERE id = $1"},
    {"delete_account", "DELETE FROM accounts WHERE id = $1"},
    {"count", "SELECT COUNT(*) FROM accounts"},
    // Serialises the writers of one account's ordered rows; FOR NO KEY UPDATE still lets other
    // transactions insert rows that merely refer to the account.
    {"lock_account", "SELECT id FROM accounts WHERE id = $1 FOR NO KEY UPDATE"},
    {"friendship", "SELECT state FROM friendships WHERE owner = $1 AND friend = $2"},
    {"upsert_friendship",
     "INSERT INTO friendships(owner, friend, state, seq) VALUES ($1, $2, $3, "
     "(SELECT COALESCE(MAX(seq), 0) + 1 FROM friendships WHERE owner = $1)) "
     "ON CONFLICT (owner, friend) DO UPDATE SET state = excluded.state"},
    {"friends_of",
     "SELECT f.friend, COALESCE(a.name, ''), f.state FROM friendships f "
     "JOIN accounts a ON a.id = f.friend WHERE f.owner = $1 ORDER BY f.seq"},
    {"listed_by", "SELECT owner FROM friendships WHERE friend = $1 ORDER BY owner"},
    {"add_channel",
     "INSERT INTO channel_ids(account, token, seq) VALUES ($1, $2, "
     "(SELECT COALESCE(MAX(seq), 0) + 1 FROM channel_ids WHERE account = $1)) "
     "ON CONFLICT (account, token) DO UPDATE SET seq = excluded.seq"},
    {"trim_channels",
     "DELETE FROM channel_ids WHERE account = $1 AND token NOT IN "
     "(SELECT token FROM channel_ids WHERE account = $1 ORDER BY seq DESC LIMIT $2)"},
    {"remove_channel", "DELETE FROM channel_ids WHERE account = $1 AND token = $2"},
    // Byte order, as SQLite sorts, whatever the database's collation.
    {"channels", "SELECT token FROM channel_ids WHERE account = $1 ORDER BY token COLLATE \"C\""},
    {"add_push",
     "INSERT INTO push_notifications(recipient, data, created) VALUES ($1, $2, $3) RETURNING id"},
    {"pushes",
     "SELECT id, recipient, data, created FROM push_notifications WHERE recipient = $1 "
     "ORDER BY id"},
    {"pending", "SELECT id, recipient, data, created FROM push_notifications ORDER BY id"},
    {"delete_push", "DELETE FROM push_notifications WHERE id = $1"},
    {"delete_old", "DELETE FROM push_notifications WHERE created < $1"},
    {"trim_pushes",
     "DELETE FROM push_notifications WHERE recipient = $1 AND id NOT IN "
     "(SELECT id FROM push_notifications WHERE recipient = $1 ORDER BY id DESC LIMIT $2)"},
};

// The three account queries must select id, name, auth and link_code in this order, since columns
// are read by position. No row gives nullopt, and only the first row is looked at.
std::optional<Account> read_account(const pqxx::result& r) {
    if (r.empty()) return std::nullopt;
    Account a;
    a.id = as_u64(r[0][0].as<std::int64_t>());
    // The name is NULL until one is set, and converting a NULL field to a string throws, so it is
    // tested first.
    a.name = r[0][1].is_null() ? std::string() : r[0][1].as<std::string>();
    a.auth = r[0][2].as<std::int32_t>();
    a.link_code = as_u64(r[0][3].as<std::int64_t>());
    return a;
}

// The columns must come as id, recipient, data, created, which is also the member order of PushRow
// that the braces fill.
std::vector<PushRow> read_pushes(const pqxx::result& r) {
    std::vector<PushRow> out;
    out.reserve(r.size());
    for (const auto& row : r) {
        out.push_back({row[0].as<std::int64_t>(), as_u64(row[1].as<std::int64_t>()),
                       row[2].as<std::string>(), row[3].as<std::int64_t>()});
    }
    return out;
}

// libpq's messages name the host and port, never the password; the scrub is a second guard
// for a message that quotes the URI back.
std::string scrub(std::string message, const std::string& uri) {
    const std::string shown = describe_db(uri);
    for (auto at = message.find(uri); at != std::string::npos; at = message.find(uri, at)) {
        message.replace(at, uri.size(), shown);
        // Continues after the inserted text. A URI without a password is shown unchanged, so
        // searching from the same place would find it again for ever.
        at += shown.size();
    }
    // libpq's messages run over several indented lines: one line for the log.
    std::string line;
    // Each run of blanks becomes one space and leading ones are dropped, so "a\n\t b " ends as "a
    // b" once the trailing space is removed below.
    for (const char c : message) {
        const bool space = c == '\n' || c == '\t' || c == ' ';
        if (!space) {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Runs each call as one transaction on a single connection, through run(). Bodies that change data
// must commit themselves; those that only read leave the transaction to roll back when it is
// destroyed. A body may be run twice after a lost link, so it must not alter what it captures, and
// it has to copy results into plain values before returning.
class PostgresBackend final : public StorageBackend {
  public:
    // The order matters: migrate() uses the open connection and ends by preparing the statements.
    // A failure in either throws, so no half-opened store exists.
    explicit PostgresBackend(std::string uri) : uri_(std::move(uri)) {
        connect();
        migrate();
    }

    int schema_version() override {
        return run([](pqxx::work& t) {
            const auto r = t.exec_prepared("version");
            return r.empty() ? 0 : r[0][0].as<int>();
        });
    }

    std::string journal_mode() override { return {}; }

    Account create_account(std::string_view ext_issuer, std::string_view ext_subject,
                           const PinRecord& pin, std::int32_t auth, std::uint64_t link_code,
                           std::int64_t now_unix) override {
        // These copies live outside the body because c_str() must stay valid for both attempts of
        // run().
        const std::string issuer(ext_issuer), subject(ext_subject);
        // The subject alone decides. Without one, both external columns are stored as NULL, even
        // if an issuer was given, and account_by_ext cannot match the row because NULL equals
        // nothing in SQL.
        const bool external = !ext_subject.empty();
        const auto id = run([&](pqxx::work& t) {
            const auto r =
                t.exec_prepared1("insert_account", bytes(pin.salt), bytes(pin.hash), pin.iterations,
                                 auth, as_i64(link_code), external ? issuer.c_str() : nullptr,
                                 external ? subject.c_str() : nullptr, now_unix);
            // Committed before the id is read out, so the caller gets an id only for an account
            // that is stored. The result row is held on the client and stays readable after the
            // commit.
            t.commit();
            return r[0].as<std::int64_t>();
        });
        Account a;
        a.id = as_u64(id);
        a.auth = auth;
        a.link_code = link_code;
        return a;
    }

    std::optional<Account> account(std::uint64_t id) override {
        return run(
            [&](pqxx::work& t) { return read_account(t.exec_prepared("account", as_i64(id))); });
    }

    std::optional<Account> account_by_ext(std::string_view issuer,
                                          std::string_view subject) override {
        return run([&](pqxx::work& t) {
            return read_account(t.exec_prepared("account_by_ext", text(issuer), text(subject)));
        });
    }

    std::optional<Account> account_by_name_key(std::string_view key) override {
        return run([&](pqxx::work& t) {
            return read_account(t.exec_prepared("account_by_name", text(key)));
        });
    }

    std::optional<PinRecord> pin_record(std::uint64_t id) override {
        return run([&](pqxx::work& t) -> std::optional<PinRecord> {
            const auto r = t.exec_prepared("pin", as_i64(id));
            if (r.empty()) return std::nullopt;
            PinRecord p;
            p.salt = bytes(r[0][0]);
            p.hash = bytes(r[0][1]);
            p.iterations = r[0][2].as<std::int32_t>();
            return p;
        });
    }

    // An id with no account updates no row, and the caller is not told.
    void set_pin(std::uint64_t id, const PinRecord& pin) override {
        run([&](pqxx::work& t) {
            t.exec_prepared("set_pin", as_i64(id), bytes(pin.salt), bytes(pin.hash),
                            pin.iterations);
            t.commit();
        });
    }

    bool set_name(std::uint64_t id, std::string_view name, std::string_view key) override {
        return run([&](pqxx::work& t) {
            const auto owner = t.exec_prepared("name_owner", text(key));
            // An account may set a name again under the key it already holds; only another holder
            // is a refusal. Returning here rolls back a transaction that has changed nothing.
            if (!owner.empty() && as_u64(owner[0][0].as<std::int64_t>()) != id) return false;
            // The check above takes no lock, so the unique index has the final word. A violation
            // aborts the transaction, so nothing more may be run on it after the catch.
            try {
                const auto r = t.exec_prepared("set_name", as_i64(id), text(name), text(key));
                t.commit();
                // An id with no account updates no row and therefore also gives false.
                return r.affected_rows() == 1;
            } catch (const pqxx::unique_violation&) {
                return false;  // another node took the key since the check
            }
        });
    }

    // Only the accounts row is deleted by this statement; the account's other rows depend on the
    // schema's constraints to go with it. False means there was no such account.
    bool delete_account(std::uint64_t id) override {
        return run([&](pqxx::work& t) {
            const auto r = t.exec_prepared("delete_account", as_i64(id));
            t.commit();
            return r.affected_rows() == 1;
        });
    }

    std::size_t account_count() override {
        return run([](pqxx::work& t) {
            // exec_prepared1 throws unless exactly one row comes back, which COUNT(*) without
            // grouping guarantees.
            return static_cast<std::size_t>(t.exec_prepared1("count")[0].as<std::int64_t>());
        });
    }

    std::optional<FriendState> friendship(std::uint64_t owner, std::uint64_t other) override {
        // nullopt means there is no row at all, which is different from a row in state n_a or
        // rifiutato.
        return run([&](pqxx::work& t) -> std::optional<FriendState> {
            const auto r = t.exec_prepared("friendship", as_i64(owner), as_i64(other));
            if (r.empty()) return std::nullopt;
            return static_cast<FriendState>(r[0][0].as<int>());
        });
    }

    void set_friendship(std::uint64_t owner, std::uint64_t other, FriendState state) override {
        run([&](pqxx::work& t) {
            // Taken as a separate statement before the upsert, which numbers a new friend with the
            // owner's highest seq plus one. Without the lock, two nodes could both read 4 and both
            // insert 5, leaving the order of the two friends undefined.
            t.exec_prepared("lock_account", as_i64(owner));
            // Only the owner's direction is written; the other side needs its own call. An
            // existing row changes its state but keeps its seq, so the friend does not move in the
            // list.
            t.exec_prepared("upsert_friendship", as_i64(owner), as_i64(other),
                            static_cast<int>(state));
            t.commit();
        });
    }

    std::vector<FriendRow> friends_of(std::uint64_t owner) override {
        return run([&](pqxx::work& t) {
            std::vector<FriendRow> out;
            for (const auto& row : t.exec_prepared("friends_of", as_i64(owner))) {
                out.push_back({as_u64(row[0].as<std::int64_t>()), row[1].as<std::string>(),
                               static_cast<FriendState>(row[2].as<int>())});
            }
            return out;
        });
    }

    std::vector<std::uint64_t> listed_by(std::uint64_t subject) override {
        return run([&](pqxx::work& t) {
            std::vector<std::uint64_t> out;
            for (const auto& row : t.exec_prepared("listed_by", as_i64(subject))) {
                out.push_back(as_u64(row[0].as<std::int64_t>()));
            }
            return out;
        });
    }

    // Locks, adds and trims in one transaction, so other nodes never see the account above its
    // limit. With a limit of 8 and seq 1 to 8 in use, a new token gets 9 and the token with seq 1
    // goes. Adding the token with seq 3 again only moves it to 9, and nothing is trimmed.
    void add_channel(std::uint64_t account, std::string_view token, std::size_t keep) override {
        run([&](pqxx::work& t) {
            t.exec_prepared("lock_account", as_i64(account));
            t.exec_prepared("add_channel", as_i64(account), text(token));
            t.exec_prepared("trim_channels", as_i64(account), static_cast<std::int64_t>(keep));
            t.commit();
        });
    }

    // Needs no account lock, because deleting a row assigns no new seq. A token that is not there
    // is no error.
    void remove_channel(std::uint64_t account, std::string_view token) override {
        run([&](pqxx::work& t) {
            t.exec_prepared("remove_channel", as_i64(account), text(token));
            t.commit();
        });
    }

    // Sorted by token and not by age, so the order does not tell which one was added last.
    std::vector<std::string> channels(std::uint64_t account) override {
        return run([&](pqxx::work& t) {
            std::vector<std::string> out;
            for (const auto& row : t.exec_prepared("channels", as_i64(account))) {
                out.push_back(row[0].as<std::string>());
            }
            return out;
        });
    }

    std::int64_t add_push(std::uint64_t recipient, std::string_view data_json,
                          std::int64_t now_unix, std::size_t keep) override {
        return run([&](pqxx::work& t) {
            // Makes adds for one recipient wait for each other. Otherwise two nodes could each
            // trim without seeing the other's uncommitted row and together leave one too many.
            t.exec_prepared("lock_account", as_i64(recipient));
            const auto id =
                t.exec_prepared1("add_push", as_i64(recipient), text(data_json), now_unix)[0]
                    .as<std::int64_t>();
            // Runs after the insert so the new row counts: with 50 kept and 50 stored, the table
            // briefly holds 51 and the lowest id goes. A limit of 0 removes the new row too,
            // although its id is still returned.
            t.exec_prepared("trim_pushes", as_i64(recipient), static_cast<std::int64_t>(keep));
            t.commit();
            return id;
        });
    }

    std::vector<PushRow> pushes_for(std::uint64_t recipient) override {
        return run([&](pqxx::work& t) {
            return read_pushes(t.exec_prepared("pushes", as_i64(recipient)));
        });
    }

    std::vector<PushRow> pending_pushes() override {
        return run([](pqxx::work& t) { return read_pushes(t.exec_prepared("pending")); });
    }

    void delete_push(std::int64_t id) override {
        run([&](pqxx::work& t) {
            // An id that is already gone deletes nothing and raises no error, so two nodes may
            // delete the same notification.
            t.exec_prepared("delete_push", id);
            t.commit();
        });
    }

    std::size_t delete_pushes_before(std::int64_t cutoff_unix) override {
        return run([&](pqxx::work& t) {
            // The comparison is strict: with a cutoff of 1000, a row created at 999 goes and one
            // created at 1000 stays.
            const auto r = t.exec_prepared("delete_old", cutoff_unix);
            t.commit();
            return static_cast<std::size_t>(r.affected_rows());
        });
    }

    void checkpoint() override {}

  private:
    void connect() {
        // Dropped first so that a failed attempt leaves conn_ null, which run() takes at the next
        // call as the sign to connect again.
        conn_.reset();
        try {
            conn_ = std::make_unique<pqxx::connection>(uri_);
        } catch (const std::exception& e) {
            // Thrown as a plain runtime_error and not as broken_connection, so run() does not
            // catch it: a failed connect goes straight to the caller without a second try.
            throw std::runtime_error("cannot connect to PostgreSQL at " + describe_db(uri_) + ": " +
                                     scrub(e.what(), uri_));
        }
        // Prepared statements belong to one connection, and a new one starts with none.
        prepared_ = false;
    }

    void prepare() {
        for (const auto& [name, sql] : kStatements) conn_->prepare(name, sql);
        prepared_ = true;
    }

    void migrate() {
        pqxx::work t(*conn_);
        // Must come before the version is read. A second node waits here until the first commits,
        // then reads the new version and runs no steps. The lock is released when the transaction
        // ends, also on failure.
        t.exec(kMigrationLock);
        t.exec(kVersionTable);
        const auto r = t.exec("SELECT version FROM pig_schema");
        // A table just created has no row, which counts as version 0, so a new database gets the
        // steps from the start.
        const int v = r.empty() ? 0 : r[0][0].as<int>();
        // Refused before anything is altered; the exception rolls the transaction back and
        // releases the lock.
        if (v > Storage::kSchemaVersion) {
            throw std::runtime_error("database schema version " + std::to_string(v) +
                                     " is newer than this server (" +
                                     std::to_string(Storage::kSchemaVersion) + ")");
        }
        if (v < Storage::kSchemaVersion) {
            for (const auto& step : kSchemaSteps) {
                // Steps run in list order and those already applied are skipped: at version 1, a
                // step numbered 1 is passed over and one numbered 2 runs. PostgreSQL rolls back
                // table changes too, so a failing step leaves the old schema with its old version.
                if (v < step.version) t.exec(std::string(step.postgres));
            }
            // only_row defaults to TRUE and is the primary key, so a second insert conflicts and
            // updates the single row instead.
            t.exec_params(
                "INSERT INTO pig_schema(version) VALUES ($1) "
                "ON CONFLICT (only_row) DO UPDATE SET version = excluded.version",
                Storage::kSchemaVersion);
            pig::log::log_info("PostgreSQL schema brought from version {} to {}", v,
                               Storage::kSchemaVersion);
        }
        t.commit();
        // Last, because the server checks a statement's tables when it is prepared, and on a new
        // database the steps above create them.
        prepare();
    }

    // One transaction per call. A link found broken before the commit is made again once and
    // the call repeated (the server rolled the broken transaction back); a second failure, or a
    // commit whose outcome is unknown, is the caller's.
    template <class F>
    auto run(F&& body) -> std::invoke_result_t<F&, pqxx::work&> {
        try {
            if (!conn_) connect();  // the last attempt to connect again failed
            if (!prepared_) prepare();
            pqxx::work t(*conn_);
            // The result is built before the transaction is destroyed, which rolls back whatever
            // the body did not commit. A link lost during the commit is reported as
            // in_doubt_error, which is not a broken_connection, so the body is not repeated;
            // repeating it could store the same notification twice.
            return body(t);
        } catch (const pqxx::broken_connection& e) {
            pig::log::log_error("PostgreSQL link lost ({}): connecting again",
                                scrub(e.what(), uri_));
        }
        // Outside the try, so a second failure reaches the caller. By now unwinding has destroyed
        // the first transaction, which must not outlive the connection that connect() drops.
        connect();
        prepare();
        pqxx::work t(*conn_);
        return body(t);
    }

    // Contains the password in clear, so it should reach logs and exceptions only through
    // describe_db or scrub.
    std::string uri_;
    std::unique_ptr<pqxx::connection> conn_;
    // Tells whether kStatements are prepared on the present connection; meaningful only while
    // conn_ is set.
    bool prepared_ = false;
};

}  // namespace

std::unique_ptr<StorageBackend> open_postgres_backend(const std::string& uri) {
    return std::make_unique<PostgresBackend>(uri);
}

}  // namespace pig::server
