// Sections: prerequisites; signing in; the account.
#include "sign_in.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "log/log.hpp"
#include "names.hpp"
#include "protocol/catalogue.hpp"

namespace pig::server {

using pig::log::log_info;
using Clock = std::chrono::steady_clock;

// ---- prerequisites

void SignIn::language(Session& s, std::string language) {
    if (language.size() > 64) language.resize(64);
    // The placeholder keeps the field non-empty, which is how prerequisites_met() knows that a
    // language was given at all.
    s.language = language.empty() ? std::string("?") : language;
}

void SignIn::game_number(Session& s, std::uint64_t number) {
    // Set afresh on each call, so a wrong number after a right one blocks sign-in again.
    s.game_number_ok = number == pig::protocol::GiocoNumero;
    if (!s.game_number_ok) {
        sessions_.tell(s, "This server plays Pig, game number " +
                              std::to_string(pig::protocol::GiocoNumero) + "; game number " +
                              std::to_string(number) + " is not played here.");
    }
}

bool SignIn::prerequisites_met(Session& s) {
    return !s.language.empty() && s.game_number_ok;
}

void SignIn::refuse(Session& s) {
    sessions_.send(s, msg::sign_in_result(false));
}

// ---- signing in

void SignIn::guest(Session& s, const std::string& raw) {
    if (!prerequisites_met(s)) return refuse(s);
    const auto name = clean_name(raw);
    if (!name) {
        sessions_.tell(s, "A name has 1 to 20 characters and no control characters.");
        return refuse(s);
    }
    // A guest repeating its own name is just answered again; going on would take it out of its
    // rooms.
    if (s.signed_in && s.who == Who::guest && s.name == *name) {
        sessions_.send(s, msg::user_name(s.name));
        sessions_.send(s, msg::sign_in_result(true));
        return;
    }
    // Rooms are left while the session still has its old identity, which sign_out() wipes. Only
    // then is the new one filled in, so that complete() starts from a session that is not counted
    // as signed in.
    rooms_.leave_everything(s);
    sign_out(s);
    s.who = Who::guest;
    s.name = *name;
    complete(s);
}

namespace {

// An attempt reserved in the limiter: settled with the digest's outcome, or given back if the
// PIN is never checked (the work was dropped), so no reservation outlives its attempt.
class HeldAttempt {
  public:
    HeldAttempt(AttemptLimiter& limiter, std::uint64_t account, std::string address)
        : limiter_(limiter), account_(account), address_(std::move(address)) {}
    ~HeldAttempt() {
        // Runs when the last copy of the work goes without settle() having been called.
        if (!settled_) limiter_.release(account_, address_);
    }
    HeldAttempt(const HeldAttempt&) = delete;
    HeldAttempt& operator=(const HeldAttempt&) = delete;

    // True when this failure slowed the account down.
    bool settle(bool success) {
        settled_ = true;
        return limiter_.settle(account_, address_, success, Clock::now());
    }

  private:
    AttemptLimiter& limiter_;
    std::uint64_t account_;
    std::string address_;
    bool settled_ = false;
};

std::int64_t whole_seconds(Millis m) {
    // Rounds up and gives at least 1, so the player is not told to wait 0 seconds: 0 ms and 1000
    // ms give 1, 1001 ms gives 2.
    return std::max<std::int64_t>(1, (m.count() + 999) / 1000);
}

}  // namespace

// Failed attempts are logged with the client's address or with the account, never both on one
// line: the address is what an operator blocks, the account what an owner asks about.
OffLock SignIn::pin(Session& s, std::uint64_t id, std::int32_t pin) {
    // Works in three steps: the checks and the reservation under the hub's lock, the digest in the
    // returned function outside it, and the result in the function that one returns, under the
    // lock again.
    if (!prerequisites_met(s)) {
        refuse(s);
        return {};
    }
    const std::string address = s.address;
    auto& limiter = accounts_.limiter();
    // Reserved before the digest is computed, so attempts that overlap are known to the limiter
    // before any of them has an outcome.
    const auto decision = limiter.reserve(id, address, Clock::now());
    if (!decision.allowed()) {
        if (decision.verdict == AttemptLimiter::Verdict::address_limited) {
            log_info("PIN sign-in from {} refused: too many failures from its network", address);
        } else {
            log_info("PIN sign-in to account {} refused: slowed down after failures", id);
        }
        sessions_.tell(s, "Too many failed sign-ins. Please try again in " +
                              std::to_string(whole_seconds(decision.retry_after)) + " seconds.");
        refuse(s);
        return {};
    }
    // Shared because std::function needs a callable that can be copied, and a HeldAttempt cannot
    // be.
    auto held = std::make_shared<HeldAttempt>(limiter, id, address);
    auto record = storage_.pin_record(id);
    if (!record) {
        // An id without a PIN record counts as a failed attempt, and the client gets the same
        // refusal as for a wrong PIN.
        held->settle(false);
        log_info("PIN sign-in from {} refused", address);
        refuse(s);
        return {};
    }
    // The key is captured in place of the session, which may end while the digest is computed.
    const SessionKey key = s.key;
    const std::int32_t iterations = accounts_.pin_iterations();
    return [this, key, id, pin, address, iterations, held, rec = std::move(*record)]() {
        const bool ok = pin_matches(rec, pin);
        // Settled here, off the hub's lock: the outcome counts even if the session has gone.
        const bool slowed_now = held->settle(ok);
        if (!ok) log_info("PIN sign-in from {} refused", address);
        if (slowed_now) log_info("account {} slowed down after failed PIN sign-ins", id);
        std::optional<PinRecord> stronger;
        // A new record can be made only while the plain PIN is at hand. It is made here because
        // the digest is slow work that should not hold the hub's lock.
        if (ok && pin_needs_rehash(rec, iterations)) stronger = make_pin_record(pin, iterations);
        return std::function<void()>(
            [this, key, id, pin, ok, checked_salt = rec.salt, stronger = std::move(stronger)] {
                Session* s = sessions_.find(key);
                if (!s) return;
                if (!ok) return refuse(*s);
                // Read again under the lock, as the account may have been deleted since the PIN
                // record was fetched.
                const auto account = storage_.account(id);
                if (!account) return refuse(*s);
                // Only over the digest that was checked: an external sign-in may have issued a new
                // PIN meanwhile.
                const auto current = storage_.pin_record(id);
                if (stronger && current && current->salt == checked_salt) {
                    storage_.set_pin(id, *stronger);
                    log_info("account {}: PIN digest raised to {} iterations", id,
                             stronger->iterations);
                }
                sign_in_account(*s, *account, pin);
            });
    };
}

OffLock SignIn::external(Session& s, const std::string& token) {
    if (!prerequisites_met(s)) {
        refuse(s);
        return {};
    }
    if (!accounts_.external_enabled()) {
        log_info("external sign-in refused: no token key or provider is configured");
        refuse(s);
        return {};
    }
    const SessionKey key = s.key;
    // The token is copied into the work and verified outside the lock. What changes accounts,
    // complete_external() and the sign-in itself, waits for the function returned from it.
    return [this, key, token]() {
        auto proof = accounts_.verify_external(token, unix_now());
        return std::function<void()>([this, key, proof = std::move(proof)] {
            Session* s = sessions_.find(key);
            if (!s) return;
            if (!proof) {
                log_info("external sign-in refused: the token did not verify");
                return refuse(*s);
            }
            const auto signed_in = accounts_.complete_external(*proof, unix_now());
            sign_in_account(*s, signed_in.account, signed_in.pin);
        });
    };
}

void SignIn::sign_in_account(Session& s, const Account& a, std::int32_t pin) {
    // Also true for an account still without a name, which is asked for one again. The PIN is
    // passed on each time, since an external sign-in may bring one the client has not seen.
    if (s.who == Who::account && s.account == a.id) {
        // The client signs in twice in a row at times; answer again without any churn.
        sessions_.send(s, msg::account(a.id, pin, a.auth, a.link_code));
        if (s.signed_in) {
            sessions_.send(s, msg::user_name(s.name));
            sessions_.send(s, msg::sign_in_result(true));
        } else {
            sessions_.send(s, msg::sign_up_required());
        }
        return;
    }
    rooms_.leave_everything(s);
    sign_out(s);
    // The earlier holder must yield before bind() and claim(). While it is still bound, its
    // sign_out() releases the old claim in the directory; after bind() the lookup would find this
    // session, and the other would stay signed in.
    if (Session* other = sessions_.bound_to(a.id); other && other->key != s.key) yield(*other);
    s.who = Who::account;
    s.account = a.id;
    s.name = a.name;
    sessions_.bind(s);
    AccountNews claim;
    claim.kind = AccountNews::Kind::claim;
    claim.account = a.id;
    claim.stamp = directory_.claim(a.id);
    // Tells the other nodes about the claim, which they weigh in remote_claim().
    directory_.say(std::move(claim));
    sessions_.send(s, msg::account(a.id, pin, a.auth, a.link_code));
    // The session now holds the account but is not signed in. sign_up() calls complete() once a
    // name is chosen.
    if (a.name.empty()) {
        sessions_.send(s, msg::sign_up_required());
        return;
    }
    complete(s);
}

void SignIn::yield(Session& s) {
    rooms_.leave_everything(s);
    sign_out(s);
    // The session and its connection stay, as nobody, so the player can read this and sign in
    // again.
    sessions_.tell(s, "This account has signed in somewhere else.");
}

void SignIn::remote_claim(std::uint64_t account, std::int64_t stamp, const std::string& node) {
    Session* holder = sessions_.bound_to(account);
    if (!holder) return;
    const auto mine = directory_.claim_of(account);
    // A later claim here wins; the other node ends its binding when it hears ours.
    if (mine && !claim_before(*mine, directory_.node(), stamp, node)) return;
    yield(*holder);
}

void SignIn::complete(Session& s) {
    // Expects the identity to be filled in and the session not yet signed in, or the player would
    // be counted twice. The count goes up before send_counts(), so the numbers the player receives
    // include the player.
    s.signed_in = true;
    if (config_.verbose) {
        if (s.who == Who::account) {
            log_info("session {} signed in: account {} ({})", s.key, s.account, s.name);
        } else {
            log_info("session {} signed in: guest {}", s.key, s.name);
        }
    }
    sessions_.count_sign_in(true);
    sessions_.send(s, msg::user_name(s.name));
    sessions_.send(s, msg::sign_in_result(true));
    sessions_.send_counts(s);
    if (s.who == Who::account) {
        friend_lists_.send_list(s);
        friend_lists_.announce_presence(s, true);
    }
}

// The session itself stays open and can sign in again.
void SignIn::log_out(Session& s) {
    rooms_.leave_everything(s);
    sign_out(s);
}

void SignIn::sign_out(Session& s) {
    if (s.signed_in) {
        sessions_.count_sign_in(false);
        // Announced while the account and name are still set, as they are cleared at the end.
        if (s.who == Who::account) friend_lists_.announce_presence(s, false);
    }
    // Covers an account that has not finished signing in too, since it is bound from the moment it
    // is claimed. The binding is tested before unbind() removes it, so that a session which is not
    // the holder does not release another's claim.
    if (s.who == Who::account) {
        if (sessions_.bound_to(s.account) == &s) directory_.release(s.account);
        sessions_.unbind(s);
    }
    s.signed_in = false;
    s.who = Who::nobody;
    s.account = 0;
    s.name.clear();
}

// ---- the account

void SignIn::sign_up(Session& s, const std::string& name) {
    if (s.who != Who::account) {
        sessions_.tell(s, "Please sign in with an account first.");
        return;
    }
    std::string stored;
    // On success stored receives the name as the service keeps it, and that one is used from here
    // on, not the text the client sent.
    switch (accounts_.sign_up(s.account, name, &stored)) {
        case AccountService::NameResult::ok:
            s.name = stored;
            sessions_.send(s, msg::put_name(stored));
            // The first name finishes the sign-in that sign_in_account() left open; a later change
            // just sends the new name back.
            if (!s.signed_in) {
                complete(s);
            } else {
                sessions_.send(s, msg::user_name(stored));
            }
            return;
        case AccountService::NameResult::taken:
            sessions_.send(s, msg::name_taken());
            return;
        case AccountService::NameResult::invalid:
            sessions_.tell(s, "A name has 1 to 20 characters and no control characters.");
            sessions_.send(s, msg::sign_up_required());
            return;
        case AccountService::NameResult::no_account:
            sessions_.tell(s, "This account no longer exists.");
            return;
    }
}

void SignIn::delete_account(Session& s) {
    if (s.who != Who::account) {
        sessions_.tell(s, "Please sign in with an account first.");
        return;
    }
    // Copied because sign_out() sets s.account to 0 before the deletion needs it.
    const auto id = s.account;
    rooms_.leave_everything(s);
    sign_out(s);  // friends hear that the player went offline
    storage_.delete_account(id);
    log_info("account {} deleted", id);
}

bool SignIn::channel_request_valid(Session& s, std::uint64_t id, const std::string& token) {
    // A new account learns its id before it has chosen its name, and a client registers its
    // channel as soon as it knows the id: the session that holds the account may do that.
    const Session* holder = s.who == Who::account ? sessions_.bound_to(s.account) : nullptr;
    const bool holds = holder && holder->key == s.key;
    // A session that does not hold its account is told why when it is a guest or not signed in. A
    // wrong id, an empty token or one over 1024 bytes is refused below without a message.
    if (!holds && !sessions_.require_account(s)) return false;
    return holds && id == s.account && !token.empty() && token.size() <= kMaxShortText;
}

void SignIn::add_channel(Session& s, std::uint64_t id, const std::string& token) {
    if (!channel_request_valid(s, id, token)) return;
    // The token becomes part of a topic name.
    if (!channel_token_ok(token)) {
        log_info("account {}: a channel token that cannot name a topic was refused", s.account);
        return;
    }
    storage_.add_channel(s.account, token);
    // push_ may be null, in which case the channel is just stored.
    if (push_) push_->flush();  // what waited for a channel of this player
}

void SignIn::remove_channel(Session& s, std::uint64_t id, const std::string& token) {
    if (channel_request_valid(s, id, token)) storage_.remove_channel(s.account, token);
}

}  // namespace pig::server
