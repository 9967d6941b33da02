// What each store implements behind Storage. Storage holds the lock and the limits; a backend
// only talks to its database. Not for use outside the storage files.
#pragma once

#include <memory>
#include <string>

#include "storage.hpp"

namespace pig::server {

// Mirrors the calls of Storage, except that set_limits stays there and the two adds receive their
// limit as an argument. Storage makes these calls one at a time under its mutex, which is why an
// implementation can keep a single connection without a lock of its own.
class StorageBackend {
  public:
    // Storage owns its backend through a pointer to this type, so the implementation's destructor
    // runs only because this one is virtual.
    virtual ~StorageBackend() = default;

    virtual int schema_version() = 0;
    virtual std::string journal_mode() = 0;

    virtual Account create_account(std::string_view ext_issuer, std::string_view ext_subject,
                                   const PinRecord& pin, std::int32_t auth, std::uint64_t link_code,
                                   std::int64_t now_unix) = 0;
    virtual std::optional<Account> account(std::uint64_t id) = 0;
    virtual std::optional<Account> account_by_ext(std::string_view issuer,
                                                  std::string_view subject) = 0;
    virtual std::optional<Account> account_by_name_key(std::string_view key) = 0;
    virtual std::optional<PinRecord> pin_record(std::uint64_t id) = 0;
    virtual void set_pin(std::uint64_t id, const PinRecord& pin) = 0;
    virtual bool set_name(std::uint64_t id, std::string_view name, std::string_view key) = 0;
    virtual bool delete_account(std::uint64_t id) = 0;
    virtual std::size_t account_count() = 0;

    virtual std::optional<FriendState> friendship(std::uint64_t owner, std::uint64_t other) = 0;
    virtual void set_friendship(std::uint64_t owner, std::uint64_t other, FriendState state) = 0;
    virtual std::vector<FriendRow> friends_of(std::uint64_t owner) = 0;
    virtual std::vector<std::uint64_t> listed_by(std::uint64_t subject) = 0;

    // `keep` is how many of the account's tokens may remain afterwards, the added one included.
    virtual void add_channel(std::uint64_t account, std::string_view token, std::size_t keep) = 0;
    virtual void remove_channel(std::uint64_t account, std::string_view token) = 0;
    virtual std::vector<std::string> channels(std::uint64_t account) = 0;

    // The returned id is the one delete_push takes.
    virtual std::int64_t add_push(std::uint64_t recipient, std::string_view data_json,
                                  std::int64_t now_unix, std::size_t keep) = 0;
    virtual std::vector<PushRow> pushes_for(std::uint64_t recipient) = 0;
    virtual std::vector<PushRow> pending_pushes() = 0;
    virtual void delete_push(std::int64_t id) = 0;
    virtual std::size_t delete_pushes_before(std::int64_t cutoff_unix) = 0;

    virtual void checkpoint() = 0;
};

// The caller owns the result. The PostgreSQL one is returned connected and migrated, or the call
// throws.
std::unique_ptr<StorageBackend> open_sqlite_backend(const std::string& path);
std::unique_ptr<StorageBackend> open_postgres_backend(const std::string& uri);

}  // namespace pig::server
