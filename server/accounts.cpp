/*
 * Keeps PINs as salted PBKDF2 hashes, limits wrong guesses and ties accounts to external
 * identities. A granted reserve counts as pending until settle or release gives it back, so
 * concurrent attempts use up the limits before their results are known. One mutex guards both of
 * the limiter's maps; prune and load take no lock and rely on the caller holding it. External
 * sign-in has two steps: verify_external checks the token and hashes a new PIN without touching
 * storage, then complete_external writes the result.
 */
#include "accounts.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "address_range.hpp"
#include "names.hpp"
#include "random.hpp"

namespace pig::server {
namespace {

// The PIN is hashed as decimal text, so 42 goes in as two characters; another form would stop
// stored hashes from matching.
std::vector<std::uint8_t> derive(std::int32_t pin, const std::vector<std::uint8_t>& salt,
                                 std::int32_t iterations) {
    const std::string text = std::to_string(pin);
    std::vector<std::uint8_t> out(32);
    if (PKCS5_PBKDF2_HMAC(text.data(), static_cast<int>(text.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

}  // namespace

PinRecord make_pin_record(std::int32_t pin, std::int32_t iterations) {
    PinRecord r;
    r.salt = random_bytes(16);
    r.iterations = iterations;
    r.hash = derive(pin, r.salt, iterations);
    return r;
}

bool pin_matches(const PinRecord& record, std::int32_t pin) {
    // The comparison below reads 32 bytes from both sides, so a stored hash of another length must
    // be turned away first.
    if (record.iterations <= 0 || record.hash.size() != 32) return false;
    const auto h = derive(pin, record.salt, record.iterations);
    return CRYPTO_memcmp(h.data(), record.hash.data(), h.size()) == 0;
}

bool pin_needs_rehash(const PinRecord& record, std::int32_t iterations) {
    // Only a lower count asks for a new hash: with a setting of 5000, a record at 1000 does and
    // one at 9000 does not.
    return record.iterations < iterations;
}

AttemptLimiter::AttemptLimiter(Rules rules) : rules_(rules) {}

void AttemptLimiter::prune(Range& r, Clock::time_point now) const {
    while (!r.failures.empty() && now - r.failures.front().first >= rules_.window) {
        r.failures.pop_front();
    }
}

void AttemptLimiter::prune(Account& a, Clock::time_point now) const {
    for (auto it = a.ranges.begin(); it != a.ranges.end();) {
        // A range's count expires as a whole, one window after its last failure: with a 10-minute
        // window, failures at minutes 0 and 9 both count until minute 19.
        const bool old = it->second.pending == 0 && now - it->second.last >= rules_.window;
        it = old ? a.ranges.erase(it) : std::next(it);
    }
}

int AttemptLimiter::load(const Account& a) const {
    int n = 0;
    for (const auto& [range, on] : a.ranges) n += on.failures + on.pending;
    return n;
}

Millis AttemptLimiter::delay_after(int failures) const {
    Millis d = rules_.retry_delay;
    // Doubles once per failure after the first and stops on reaching the window, so a large count
    // cannot overflow. With a 1 s delay and a 10 s window, three failures give 4 s and five give
    // 16 s, cut to 10 s.
    for (int i = 1; i < failures && d < rules_.window; ++i) d *= 2;
    return std::min(d, rules_.window);
}

AttemptLimiter::Decision AttemptLimiter::reserve(std::uint64_t account, const std::string& address,
                                                 Clock::time_point now) {
    const std::string range = address_range(address);
    std::lock_guard lock(mutex_);
    auto& r = ranges_[range];
    prune(r, now);
    if (static_cast<int>(r.failures.size()) + r.pending >= rules_.per_address) {
        // With no failures recorded, pending attempts alone fill the limit and there is no expiry
        // to wait for. Otherwise a place frees up when the oldest failure leaves the window.
        const Millis left = r.failures.empty()
                                ? rules_.retry_delay
                                : std::chrono::duration_cast<Millis>(r.failures.front().first +
                                                                     rules_.window - now);
        return {Verdict::address_limited, left};
    }
    auto& a = accounts_[account];
    // Pruning comes before taking the reference below, since it could erase that very entry.
    prune(a, now);
    auto& on = a.ranges[range];
    // A range with no failures or pending attempts on this account passes even above the limit, so
    // the owner can still sign in from elsewhere.
    if (load(a) >= rules_.per_account && on.failures + on.pending > 0) {
        // This range has failed on an account under attack: one attempt at a time, spaced out.
        const Millis wait =
            on.pending > 0
                ? delay_after(on.failures + 1)
                : std::chrono::duration_cast<Millis>(on.last + delay_after(on.failures) - now);
        if (wait > Millis(0)) return {Verdict::account_slowed, wait};
    }
    ++r.pending;
    ++on.pending;
    return {};
}

bool AttemptLimiter::settle(std::uint64_t account, const std::string& address, bool success,
                            Clock::time_point now) {
    const std::string range = address_range(address);
    std::lock_guard lock(mutex_);
    auto& r = ranges_[range];
    if (r.pending > 0) --r.pending;
    auto& a = accounts_[account];
    auto& on = a.ranges[range];
    if (on.pending > 0) --on.pending;
    if (success) {
        // Only this account's failures are forgotten; the range's wrong guesses on other accounts
        // still count against it.
        std::erase_if(r.failures, [&](const auto& f) { return f.second == account; });
        for (auto& [other, rec] : a.ranges) rec.failures = 0;
        prune(a, now);
        // Ranges with an attempt still running stay, so that its settle or release finds the
        // pending count.
        std::erase_if(a.ranges, [](const auto& e) { return e.second.pending == 0; });
        return false;
    }
    r.failures.emplace_back(now, account);
    ++on.failures;
    on.last = now;
    int failures = 0;
    for (const auto& [other, rec] : a.ranges) failures += rec.failures;
    // Equality makes this true on the failure that reaches the limit, not on those that go beyond
    // it.
    return failures == rules_.per_account;
}

// Gives back a reservation without recording a result. Lookups use find, so an unknown account or
// range adds no entry.
void AttemptLimiter::release(std::uint64_t account, const std::string& address) {
    const std::string range = address_range(address);
    std::lock_guard lock(mutex_);
    if (auto r = ranges_.find(range); r != ranges_.end() && r->second.pending > 0) {
        --r->second.pending;
    }
    if (auto a = accounts_.find(account); a != accounts_.end()) {
        if (auto on = a->second.ranges.find(range);
            on != a->second.ranges.end() && on->second.pending > 0) {
            --on->second.pending;
        }
    }
}

bool AttemptLimiter::slowed(std::uint64_t account, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(account);
    if (it == accounts_.end()) return false;
    prune(it->second, now);
    return load(it->second) >= rules_.per_account;
}

// Even refused attempts can leave map entries behind; this drops those with no recent failures and
// nothing pending.
void AttemptLimiter::sweep(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    for (auto it = accounts_.begin(); it != accounts_.end();) {
        prune(it->second, now);
        it = it->second.ranges.empty() ? accounts_.erase(it) : std::next(it);
    }
    for (auto it = ranges_.begin(); it != ranges_.end();) {
        prune(it->second, now);
        const bool idle = it->second.failures.empty() && it->second.pending == 0;
        it = idle ? ranges_.erase(it) : std::next(it);
    }
}

std::size_t AttemptLimiter::tracked() {
    std::lock_guard lock(mutex_);
    return accounts_.size() + ranges_.size();
}

AccountService::AccountService(Storage& storage, const ServerConfig& config)
    : storage_(storage),
      verifier_(std::make_unique<TokenVerifier>(config.jwt, config.providers, config.jwks)),
      iterations_(config.pin_iterations),
      limiter_({config.limits.pin_failures_per_account, config.limits.pin_failures_per_address,
                config.limits.pin_failure_window, config.limits.pin_retry_delay}) {}

AccountService::~AccountService() = default;

std::optional<AccountService::ExternalProof> AccountService::verify_external(
    std::string_view token, std::int64_t now_unix) const {
    auto identity = verifier_->verify(token, now_unix);
    if (!identity) return std::nullopt;
    ExternalProof proof;
    proof.identity = std::move(*identity);
    proof.pin = random_pin();
    proof.record = make_pin_record(proof.pin, iterations_);
    return proof;
}

SignedIn AccountService::complete_external(const ExternalProof& proof, std::int64_t now_unix) {
    SignedIn out;
    out.pin = proof.pin;
    if (auto existing = storage_.account_by_ext(proof.identity.issuer, proof.identity.subject)) {
        // The new PIN's record replaces the stored one, so the previous PIN no longer matches
        // after an external sign-in.
        storage_.set_pin(existing->id, proof.record);
        out.account = *existing;
        return out;
    }
    out.account = storage_.create_account(
        proof.identity.issuer, proof.identity.subject, proof.record,
        static_cast<std::int32_t>(random_between(1, INT32_MAX)), random_link_code(), now_unix);
    out.created = true;
    return out;
}

AccountService::NameResult AccountService::sign_up(std::uint64_t id, std::string_view name,
                                                   std::string* stored_name) {
    const auto clean = clean_name(name);
    if (!clean) return NameResult::invalid;
    if (!storage_.account(id)) return NameResult::no_account;
    if (!storage_.set_name(id, *clean, name_key(*clean))) return NameResult::taken;
    // Written only on success, with the cleaned name, which may differ from the one passed in;
    // callers may pass null.
    if (stored_name) *stored_name = *clean;
    return NameResult::ok;
}

}  // namespace pig::server
