// Account rules: PINs stored as salted PBKDF2 digests, failed id+PIN attempts limited per
// account and per address, external sign-in through a verified ID token, sign-up with a unique
// name. Storage is the caller's; the limiter lives in memory (a restart forgives).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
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

// Sliding-window counts of failures. Keys that stop failing are swept away.
class AttemptLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    AttemptLimiter(int per_account, int per_address, Millis window);

    bool allowed(std::uint64_t account, const std::string& address, Clock::time_point now);
    void failure(std::uint64_t account, const std::string& address, Clock::time_point now);
    // A correct PIN clears the account's record (not the address's).
    void success(std::uint64_t account);
    void sweep(Clock::time_point now);
    std::size_t tracked() const { return accounts_.size() + addresses_.size(); }

  private:
    using Times = std::deque<Clock::time_point>;
    void prune(Times& t, Clock::time_point now) const;

    int per_account_;
    int per_address_;
    Millis window_;
    std::unordered_map<std::uint64_t, Times> accounts_;
    std::unordered_map<std::string, Times> addresses_;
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
