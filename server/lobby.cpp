/*
 * Keeps waiting players in plain containers: a queue for the Scatto room, two maps for codes and
 * one map of invitations by token. The two code maps mirror each other, so opening or closing a
 * code changes both. Changes to the room end in scatto_changed(), which stores the new size for
 * scatto_count(). Nothing here locks; apart from that counter, callers must serialize their calls.
 */
#include "lobby.hpp"

#include <algorithm>

#include "random.hpp"

namespace pig::server {

std::optional<SessionKey> Lobby::enter_scatto(SessionKey s) {
    if (in_scatto(s)) return std::nullopt;
    // An arrival takes whoever waits, so the room never holds more than one session: with 7
    // waiting, 8 gets 7 back and the room is empty again.
    if (!scatto_.empty()) {
        const SessionKey partner = scatto_.front();
        scatto_.pop_front();
        scatto_changed();
        return partner;
    }
    scatto_.push_back(s);
    scatto_changed();
    return std::nullopt;
}

bool Lobby::leave_scatto(SessionKey s) {
    const auto it = std::find(scatto_.begin(), scatto_.end(), s);
    if (it == scatto_.end()) return false;
    scatto_.erase(it);
    scatto_changed();
    return true;
}

bool Lobby::in_scatto(SessionKey s) const {
    return std::find(scatto_.begin(), scatto_.end(), s) != scatto_.end();
}

Lobby::Create Lobby::create_code(SessionKey s, const std::string& key, const std::string&) {
    const auto it = codes_.find(key);
    // Repeating one's own key succeeds and changes nothing. A key held by another session is
    // refused before cancel_code, so the caller keeps the code it already had.
    if (it != codes_.end()) return it->second == s ? Create::created : Create::in_use;
    cancel_code(s);  // one open code per session
    codes_[key] = s;
    code_of_[s] = key;
    return Create::created;
}

Lobby::Join Lobby::join_code(SessionKey s, const std::string& key, SessionKey* creator) {
    const auto it = codes_.find(key);
    if (it == codes_.end()) return Join::not_found;
    if (it->second == s) return Join::own;
    *creator = it->second;
    // Goes first because it still reads the creator through the iterator that the next line
    // invalidates.
    code_of_.erase(it->second);
    codes_.erase(it);
    return Join::joined;
}

std::optional<std::string> Lobby::code_of(SessionKey s) const {
    const auto it = code_of_.find(s);
    if (it == code_of_.end()) return std::nullopt;
    return it->second;
}

std::optional<SessionKey> Lobby::holder(const std::string& key) const {
    const auto it = codes_.find(key);
    if (it == codes_.end()) return std::nullopt;
    return it->second;
}

std::optional<SessionKey> Lobby::take_code(const std::string& key) {
    const auto it = codes_.find(key);
    if (it == codes_.end()) return std::nullopt;
    const SessionKey creator = it->second;
    code_of_.erase(creator);
    codes_.erase(it);
    return creator;
}

bool Lobby::cancel_code(SessionKey s) {
    const auto it = code_of_.find(s);
    if (it == code_of_.end()) return false;
    // The key is stored in the entry of code_of_, so that entry must be erased last.
    codes_.erase(it->second);
    code_of_.erase(it);
    return true;
}

std::string Lobby::invite(const FriendInvitation& inv) {
    std::string token = random_token128();
    invitations_[token] = inv;
    return token;
}

std::optional<Lobby::FriendInvitation> Lobby::answer(const std::string& token,
                                                     std::uint64_t from_account,
                                                     std::uint64_t to_account,
                                                     Clock::time_point now) {
    const auto it = invitations_.find(token);
    if (it == invitations_.end()) return std::nullopt;
    // The wrong accounts leave the invitation in place, so the right player can still answer it.
    if (it->second.from_account != from_account || it->second.to_account != to_account) {
        return std::nullopt;
    }
    auto inv = it->second;
    invitations_.erase(it);
    // An expired invitation is used up as well; one that expires exactly now counts as expired.
    if (inv.expires <= now) return std::nullopt;
    return inv;
}

void Lobby::expire(Clock::time_point now) {
    for (auto it = invitations_.begin(); it != invitations_.end();) {
        it = it->second.expires <= now ? invitations_.erase(it) : std::next(it);
    }
}

// Invitations between friends stay: they belong to accounts, not to sessions, and end by answer()
// or expire().
void Lobby::forget(SessionKey s) {
    leave_scatto(s);
    cancel_code(s);
}

}  // namespace pig::server
