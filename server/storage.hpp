// The server's durable state: accounts, friendships, push channel ids and the push
// notifications that stand in for the push-messaging service. Kept in one SQLite file (WAL
// journal, foreign keys on, schema version in PRAGMA user_version) or, when several nodes share
// it, in a PostgreSQL database (schema version in a one-row table). Both backends run the same
// list of migration steps (storage_schema.hpp) and behave alike for every call below. Calls are
// serialised by the owner (the hub holds its lock); the object also locks itself so a stray
// caller cannot corrupt it. Across processes sharing PostgreSQL, transactions, row locks and
// constraints keep the same guarantees.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite/sqlite.hpp"

namespace pig::server {

// The state byte of a friendship as the owner of the row sees it (the wire value). `rifiutato`
// never travels: the owner declined the other's request, so the row is left out of the owner's
// list and keeps the other's further requests away.
enum class FriendState : std::uint8_t { n_a = 1, bloccato = 2, attivo = 3, rifiutato = 4 };

struct Account {
    std::uint64_t id = 0;
    std::string name;  // empty until the player has chosen one
    std::int32_t auth = 0;
    std::uint64_t link_code = 0;
};

// A PIN as stored: never the PIN itself, a salted PBKDF2 digest.
struct PinRecord {
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
    std::int32_t iterations = 0;
};

struct FriendRow {
    std::uint64_t id = 0;
    std::string name;
    FriendState state = FriendState::n_a;
};

struct PushRow {
    std::int64_t id = 0;
    std::uint64_t recipient = 0;
    std::string data_json;
    std::int64_t created_unix = 0;
};

// How much one account may keep stored.
struct StorageLimits {
    std::size_t pushes_per_account = 50;   // notifications; the oldest are dropped
    std::size_t channels_per_account = 8;  // channel tokens; the least recently added go
};

class StorageBackend;

// True for "postgresql://..." and "postgres://..." (libpq's connection URIs).
bool is_postgres_uri(std::string_view db);
// The database as it may be logged: a URI loses its password.
std::string describe_db(const std::string& db);

class Storage {
  public:
    static constexpr int kSchemaVersion = 2;

    // `db` is a PostgreSQL URI (see is_postgres_uri) or else an SQLite file path (":memory:"
    // for a private in-memory database; a new file is owner-only, 0600). Connects or opens,
    // then brings the schema up to date; a database written by a newer server is refused.
    explicit Storage(const std::string& db);
    ~Storage();

    int schema_version();
    // SQLite's journal mode ("wal" for a file); empty on PostgreSQL.
    std::string journal_mode();

    Account create_account(std::string_view ext_issuer, std::string_view ext_subject,
                           const PinRecord& pin, std::int32_t auth, std::uint64_t link_code,
                           std::int64_t now_unix);
    std::optional<Account> account(std::uint64_t id);
    std::optional<Account> account_by_ext(std::string_view issuer, std::string_view subject);
    std::optional<Account> account_by_name_key(std::string_view key);
    std::optional<PinRecord> pin_record(std::uint64_t id);
    void set_pin(std::uint64_t id, const PinRecord& pin);
    // False when another account holds the same name key.
    bool set_name(std::uint64_t id, std::string_view name, std::string_view key);
    // Removes the account with its friendships (both directions), channels and notifications.
    bool delete_account(std::uint64_t id);
    std::size_t account_count();

    std::optional<FriendState> friendship(std::uint64_t owner, std::uint64_t other);
    void set_friendship(std::uint64_t owner, std::uint64_t other, FriendState state);
    // The rows the owner sees, with the friends' current names, oldest first.
    std::vector<FriendRow> friends_of(std::uint64_t owner);
    // Owners whose list holds the subject.
    std::vector<std::uint64_t> listed_by(std::uint64_t subject);

    void set_limits(const StorageLimits& limits);

    // Adds the token, or makes it the newest when it is known; beyond the limit the oldest go.
    void add_channel(std::uint64_t account, std::string_view token);
    void remove_channel(std::uint64_t account, std::string_view token);
    std::vector<std::string> channels(std::uint64_t account);

    // Stores a notification; beyond the limit the recipient's oldest are dropped.
    std::int64_t add_push(std::uint64_t recipient, std::string_view data_json,
                          std::int64_t now_unix);
    std::vector<PushRow> pushes_for(std::uint64_t recipient);
    // Every stored notification, oldest first.
    std::vector<PushRow> pending_pushes();
    void delete_push(std::int64_t id);
    // Deletes the notifications created before the time; returns how many.
    std::size_t delete_pushes_before(std::int64_t cutoff_unix);

    // Flushes the WAL into the main file (on shutdown); nothing to do on PostgreSQL.
    void checkpoint();

  private:
    std::mutex mutex_;
    StorageLimits limits_;
    std::unique_ptr<StorageBackend> backend_;
};

// The store the server uses for its `--db` value.
std::unique_ptr<Storage> open_storage(const std::string& db);

}  // namespace pig::server
