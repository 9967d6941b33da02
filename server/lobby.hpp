// Where players wait for each other: the Scatto room (two waiting players are paired), private
// invitations by code (the creator waits for one other player), and invitations between
// friends awaiting an answer. Pure bookkeeping keyed by session serial numbers; the hub starts
// the matches.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace pig::server {

using SessionKey = std::uint64_t;

class Lobby {
  public:
    using Clock = std::chrono::steady_clock;

    // Puts the session in the Scatto room. When another session waits, both leave the room and
    // that partner is returned. A session already waiting stays once.
    std::optional<SessionKey> enter_scatto(SessionKey s);
    bool leave_scatto(SessionKey s);
    bool in_scatto(SessionKey s) const;
    // Any thread, without the hub's locks (the node's round reads it).
    std::size_t scatto_count() const { return scatto_count_.load(std::memory_order_relaxed); }

    enum class Create { created, in_use };
    Create create_code(SessionKey s, const std::string& key, const std::string& shown);
    enum class Join { joined, not_found, own };
    // On joined, `creator` is the waiting session and the code is used up.
    Join join_code(SessionKey s, const std::string& key, SessionKey* creator);
    bool cancel_code(SessionKey s);
    bool has_code(SessionKey s) const { return code_of_.count(s) != 0; }
    std::optional<std::string> code_of(SessionKey s) const;
    std::optional<SessionKey> holder(const std::string& key) const;
    // Takes the code from its creator (a player of another node joins it).
    std::optional<SessionKey> take_code(const std::string& key);

    struct FriendInvitation {
        std::uint64_t from_account = 0;
        std::uint64_t to_account = 0;
        std::string dato;
        Clock::time_point expires;
    };
    // Records an invitation; the returned token travels as its `connessione` text.
    std::string invite(const FriendInvitation& inv);
    // Takes the invitation when the token, both accounts and the time fit.
    std::optional<FriendInvitation> answer(const std::string& token, std::uint64_t from_account,
                                           std::uint64_t to_account, Clock::time_point now);
    void expire(Clock::time_point now);
    bool has_invitation(const std::string& token) const { return invitations_.count(token) != 0; }
    std::size_t invitation_count() const { return invitations_.size(); }

    // The session ended or started a match: out of every room and code.
    void forget(SessionKey s);

  private:
    void scatto_changed() { scatto_count_.store(scatto_.size(), std::memory_order_relaxed); }

    std::deque<SessionKey> scatto_;
    std::atomic<std::size_t> scatto_count_{0};
    std::unordered_map<std::string, SessionKey> codes_;    // key -> creator
    std::unordered_map<SessionKey, std::string> code_of_;  // creator -> key
    std::map<std::string, FriendInvitation> invitations_;
};

}  // namespace pig::server
