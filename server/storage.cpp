/*
 * Routes each storage call to one of two database backends, chosen once from the form of the
 * database string, and holds the object's mutex for the whole backend call. The limits on channels
 * and notifications live here under the same mutex and go to the backend with each add, so new
 * limits take effect at an account's next add and trim nothing by themselves. The same URI test
 * also decides whether a password is masked before the string is shown.
 */
#include "storage.hpp"

#include "storage_backend.hpp"
#include "storage_schema.hpp"

namespace pig::server {

// Ties the public constant to the step list at compile time. The PostgreSQL migration compares the
// database with kSchemaVersion, so if that number lagged behind, an up-to-date looking database
// would never get the new step.
static_assert(Storage::kSchemaVersion == kLatestSchemaVersion,
              "the schema version is the last migration step's");

bool is_postgres_uri(std::string_view db) {
    return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

// Edits a copy by position and does not validate the URI. For example, the part
// "ann:pw@db/pig?password=pw" becomes "ann:***@db/pig?password=***".
std::string describe_db(const std::string& db) {
    if (!is_postgres_uri(db)) return db;
    std::string out = db;
    // user:password@ in the authority part.
    const auto authority = out.find("://") + 3;
    const auto authority_end = out.find_first_of("/?", authority);
    // The last '@' of the authority ends the password, so in "ann:p@w@db" the whole of "p@w" is
    // masked. The bound keeps an '@' in the path or query from being taken for it.
    const auto at = out.rfind('@', authority_end == std::string::npos ? out.size() : authority_end);
    if (at != std::string::npos && at >= authority) {
        const auto colon = out.find(':', authority);
        // A colon after the '@' introduces the port, as in "ann@db:5432", and then there is no
        // password to mask.
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    // password=... among the query parameters.
    auto query = out.find('?');
    // `query` stands on the '?' or '&' before a pair. When that is the last character, key equals
    // the size, which compare and find accept, and the loop ends.
    while (query != std::string::npos) {
        const auto key = query + 1;
        const auto end = out.find('&', key);
        const auto pair_end = end == std::string::npos ? out.size() : end;
        if (out.compare(key, 9, "password=") == 0 && key + 9 <= pair_end) {
            out.replace(key + 9, pair_end - key - 9, "***");
        }
        // Searches the edited string again from key, because the replacement may have changed its
        // length and left `end` pointing elsewhere.
        query = out.find('&', key);
    }
    return out;
}

Storage::Storage(const std::string& db)
    : backend_(is_postgres_uri(db) ? open_postgres_backend(db) : open_sqlite_backend(db)) {}

// Defined here, where StorageBackend is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
Storage::~Storage() = default;

std::unique_ptr<Storage> open_storage(const std::string& db) {
    return std::make_unique<Storage>(db);
}

int Storage::schema_version() {
    // The mutex is not recursive, so a method that holds it must go straight to backend_ and not
    // through another locking method of this class.
    std::lock_guard lock(mutex_);
    return backend_->schema_version();
}

std::string Storage::journal_mode() {
    std::lock_guard lock(mutex_);
    return backend_->journal_mode();
}

Account Storage::create_account(std::string_view ext_issuer, std::string_view ext_subject,
                                const PinRecord& pin, std::int32_t auth, std::uint64_t link_code,
                                std::int64_t now_unix) {
    std::lock_guard lock(mutex_);
    return backend_->create_account(ext_issuer, ext_subject, pin, auth, link_code, now_unix);
}

std::optional<Account> Storage::account(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return backend_->account(id);
}

std::optional<Account> Storage::account_by_ext(std::string_view issuer, std::string_view subject) {
    std::lock_guard lock(mutex_);
    return backend_->account_by_ext(issuer, subject);
}

std::optional<Account> Storage::account_by_name_key(std::string_view key) {
    std::lock_guard lock(mutex_);
    return backend_->account_by_name_key(key);
}

std::optional<PinRecord> Storage::pin_record(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return backend_->pin_record(id);
}

void Storage::set_pin(std::uint64_t id, const PinRecord& pin) {
    std::lock_guard lock(mutex_);
    backend_->set_pin(id, pin);
}

bool Storage::set_name(std::uint64_t id, std::string_view name, std::string_view key) {
    std::lock_guard lock(mutex_);
    return backend_->set_name(id, name, key);
}

bool Storage::delete_account(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return backend_->delete_account(id);
}

std::size_t Storage::account_count() {
    std::lock_guard lock(mutex_);
    return backend_->account_count();
}

std::optional<FriendState> Storage::friendship(std::uint64_t owner, std::uint64_t other) {
    std::lock_guard lock(mutex_);
    return backend_->friendship(owner, other);
}

void Storage::set_friendship(std::uint64_t owner, std::uint64_t other, FriendState state) {
    std::lock_guard lock(mutex_);
    backend_->set_friendship(owner, other, state);
}

std::vector<FriendRow> Storage::friends_of(std::uint64_t owner) {
    std::lock_guard lock(mutex_);
    return backend_->friends_of(owner);
}

std::vector<std::uint64_t> Storage::listed_by(std::uint64_t subject) {
    std::lock_guard lock(mutex_);
    return backend_->listed_by(subject);
}

void Storage::set_limits(const StorageLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}

void Storage::add_channel(std::uint64_t account, std::string_view token) {
    std::lock_guard lock(mutex_);
    backend_->add_channel(account, token, limits_.channels_per_account);
}

void Storage::remove_channel(std::uint64_t account, std::string_view token) {
    std::lock_guard lock(mutex_);
    backend_->remove_channel(account, token);
}

std::vector<std::string> Storage::channels(std::uint64_t account) {
    std::lock_guard lock(mutex_);
    return backend_->channels(account);
}

std::int64_t Storage::add_push(std::uint64_t recipient, std::string_view data_json,
                               std::int64_t now_unix) {
    std::lock_guard lock(mutex_);
    return backend_->add_push(recipient, data_json, now_unix, limits_.pushes_per_account);
}

std::vector<PushRow> Storage::pushes_for(std::uint64_t recipient) {
    std::lock_guard lock(mutex_);
    return backend_->pushes_for(recipient);
}

std::vector<PushRow> Storage::pending_pushes() {
    std::lock_guard lock(mutex_);
    return backend_->pending_pushes();
}

void Storage::delete_push(std::int64_t id) {
    std::lock_guard lock(mutex_);
    backend_->delete_push(id);
}

std::size_t Storage::delete_pushes_before(std::int64_t cutoff_unix) {
    std::lock_guard lock(mutex_);
    return backend_->delete_pushes_before(cutoff_unix);
}

void Storage::checkpoint() {
    std::lock_guard lock(mutex_);
    backend_->checkpoint();
}

}  // namespace pig::server
