// Account rules: PINs stored as salted PBKDF2 digests, failed id+PIN attempts limited per
// address range and slowed down per account, external sign-in through a verified ID token, sign-up
// with a unique name. Storage is the caller's; the limiter lives in memory (a restart forgives).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config.hpp"
#include "storage.hpp"
#include "token_verifier.hpp"

namespace pig::server {

PinRecord make_pin_record(std::int32_t pin, std::int32_t iterations);
// Constant-time comparison of the digest.
bool pin_matches(const PinRecord& record, std::int32_t pin);
// Whether a record that matched should be digested again at the current cost.
bool pin_needs_rehash(const PinRecord& record, std::int32_t iterations);

// Failed id+PIN sign-ins, counted per client range (an IPv4 address, an IPv6 /64: see
// address_range) and per account. A range with too many failures across all accounts is
// refused until the window has passed. An account with too many failures is slowed down, never
// locked: a range that has failed on it may try again only after a delay that doubles with each
// of its own failures there, while a range that has not failed on it (the owner's, usually) is
// served at once. An attempt is reserved before the digest and settled after it, both under the
// limiter's own lock, so attempts racing on several threads cannot pass the limits together.
class AttemptLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        int per_account = 5;            // failures after which the account is slowed down
        int per_address = 20;           // failures of one range, any accounts, within the window
        Millis window{15 * 60 * 1000};  // failures older than this are forgotten
        Millis retry_delay{1000};       // after a range's first failure on a slowed account
    };
    enum class Verdict { allowed, address_limited, account_slowed };
    struct Decision {
        Verdict verdict = Verdict::allowed;
        Millis retry_after{0};  // when refused: how long until the next attempt may pass
        bool allowed() const { return verdict == Verdict::allowed; }
    };

    explicit AttemptLimiter(Rules rules);

    // An allowed attempt holds a reservation that counts as a failure until it is settled;
    // every allowed reserve() needs exactly one settle() with the same account and address.
    Decision reserve(std::uint64_t account, const std::string& address, Clock::time_point now);
    // A success clears the account's failures and the range's failures on that account.
    // Returns true when this failure is the one that slows the account down.
    bool settle(std::uint64_t account, const std::string& address, bool success,
                Clock::time_point now);
    // Gives back a reservation whose PIN was never checked.
    void release(std::uint64_t account, const std::string& address);
    // Whether the account has reached the failures that slow it down.
    bool slowed(std::uint64_t account, Clock::time_point now);
    void sweep(Clock::time_point now);
    std::size_t tracked();

  private:
    struct OnAccount {  // one range's record on one account
        int failures = 0;
        int pending = 0;
        Clock::time_point last{};
    };
    struct Account {
        std::unordered_map<std::string, OnAccount> ranges;
    };
    struct Range {
        std::deque<std::pair<Clock::time_point, std::uint64_t>> failures;  // when, which account
        int pending = 0;
    };
    void prune(Range& r, Clock::time_point now) const;
    void prune(Account& a, Clock::time_point now) const;
    int load(const Account& a) const;  // failures and reservations
    Millis delay_after(int failures) const;

    Rules rules_;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Account> accounts_;
    std::unordered_map<std::string, Range> ranges_;
};

struct SignedIn {
    Account account;
    std::int32_t pin = 0;  // the PIN to send back (fresh for a new or externally signed-in one)
    bool created = false;
};

class AccountService {
  public:
    AccountService(Storage& storage, const ServerConfig& config);
    ~AccountService();

    // The slow, storage-free half of an external sign-in (token check, fresh PIN digest): safe
    // to run without the hub's lock. A new PIN is issued every time: the server keeps only
    // digests, so it cannot send back a PIN it issued earlier.
    struct ExternalProof {
        JwtIdentity identity;
        std::int32_t pin = 0;
        PinRecord record;
    };
    // It may wait for a provider's keys to load.
    std::optional<ExternalProof> verify_external(std::string_view token,
                                                 std::int64_t now_unix) const;
    // Whether any token could be accepted (a key or an enabled provider).
    bool external_enabled() const { return verifier_->enabled(); }
    // Finds or creates the account of a verified identity and stores its new PIN.
    SignedIn complete_external(const ExternalProof& proof, std::int64_t now_unix);

    enum class NameResult { ok, taken, invalid, no_account };
    NameResult sign_up(std::uint64_t id, std::string_view name, std::string* stored_name);

    Storage& storage() { return storage_; }
    AttemptLimiter& limiter() { return limiter_; }
    std::int32_t pin_iterations() const { return iterations_; }

  private:
    Storage& storage_;
    std::unique_ptr<TokenVerifier> verifier_;
    std::int32_t iterations_;
    AttemptLimiter limiter_;
};

}  // namespace pig::server
