#include "accounts.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "names.hpp"
#include "random.hpp"

namespace pig::server {
namespace {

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
    if (record.iterations <= 0 || record.hash.size() != 32) return false;
    const auto h = derive(pin, record.salt, record.iterations);
    return CRYPTO_memcmp(h.data(), record.hash.data(), h.size()) == 0;
}

AttemptLimiter::AttemptLimiter(int per_account, int per_address, Millis window)
    : per_account_(per_account), per_address_(per_address), window_(window) {}

void AttemptLimiter::prune(Times& t, Clock::time_point now) const {
    while (!t.empty() && now - t.front() >= window_) t.pop_front();
}

bool AttemptLimiter::allowed(std::uint64_t account, const std::string& address,
                             Clock::time_point now) {
    if (auto it = accounts_.find(account); it != accounts_.end()) {
        prune(it->second, now);
        if (static_cast<int>(it->second.size()) >= per_account_) return false;
    }
    if (auto it = addresses_.find(address); it != addresses_.end()) {
        prune(it->second, now);
        if (static_cast<int>(it->second.size()) >= per_address_) return false;
    }
    return true;
}

void AttemptLimiter::failure(std::uint64_t account, const std::string& address,
                             Clock::time_point now) {
    auto& a = accounts_[account];
    prune(a, now);
    a.push_back(now);
    auto& d = addresses_[address];
    prune(d, now);
    d.push_back(now);
}

void AttemptLimiter::success(std::uint64_t account) {
    accounts_.erase(account);
}

void AttemptLimiter::sweep(Clock::time_point now) {
    for (auto it = accounts_.begin(); it != accounts_.end();) {
        prune(it->second, now);
        it = it->second.empty() ? accounts_.erase(it) : std::next(it);
    }
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        prune(it->second, now);
        it = it->second.empty() ? addresses_.erase(it) : std::next(it);
    }
}

AccountService::AccountService(Storage& storage, const ServerConfig& config)
    : storage_(storage),
      verifier_(std::make_unique<TokenVerifier>(config.jwt, config.providers, config.jwks)),
      iterations_(config.pin_iterations),
      limiter_(config.limits.pin_failures_per_account, config.limits.pin_failures_per_address,
               config.limits.pin_failure_window) {}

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
    if (stored_name) *stored_name = *clean;
    return NameResult::ok;
}

}  // namespace pig::server
