// The hub's sessions: the frames that arrive (session request and resume, acknowledgement,
// closing, data in sequence), the table of sessions by key, connection id and account, sending
// with numbering and a bounded resend list, and the player counts. It owns every Session; the
// other parts of the hub refer to them by key or for the length of one call. Everything here runs
// under every lock of the hub's shards, but for the frames and sends of a session under its own
// shard's lock; the table itself changes only under every lock.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "address_quota.hpp"
#include "config.hpp"
#include "lobby.hpp"
#include "session.hpp"
#include "shards.hpp"

namespace pig::server {

// Longest dato, channel token or other short text a request may carry.
inline constexpr std::size_t kMaxShortText = 1024;

std::int64_t unix_now();

// Work a handler leaves to run outside the hub's lock (a PIN digest, a token check). It gives back
// what to do with the result, under the lock again. Empty: the handler did everything.
using OffLock = std::function<std::function<void()>()>;

// Runs a timer's work under the hub's lock, unless the server is stopping, then settles.
using UnderLock = std::function<void(const std::function<void()>&)>;

class Sessions {
  public:
    // `on_end` runs for a session about to end, before it goes (it leaves rooms and matches and
    // signs out).
    Sessions(const ServerConfig& config, asio::io_context& io, const Lobby& lobby,
             const Shards& shards, UnderLock under_lock, std::function<void(Session&)> on_end);

    struct Incoming {
        SessionKey key = 0;
        net::DataMessage message;
    };
    // A non-empty frame payload, decoded. Decoding needs no session, so the hub does it before
    // taking its lock.
    struct Decoded {
        std::optional<net::Payload> payload;  // none: malformed
        std::optional<std::uint32_t> number;  // of a malformed data message, when readable
        std::string error;
    };
    static Decoded decode(net::ByteView payload);
    // One decoded payload of a link. Every kind is handled here but a data message taken in
    // sequence, which is returned when its session may handle it now (a session whose sign-in
    // is outside the lock keeps it, in order, in its deferred list).
    std::optional<Incoming> receive(const std::shared_ptr<Link>& link, Decoded decoded);
    void closed(const std::shared_ptr<Link>& link);

    Session* find(SessionKey key);
    // The session an account is bound to, signed in or not; none when it has none.
    Session* bound_to(std::uint64_t account);
    // The account's session when it is signed in.
    Session* online(std::uint64_t account);
    void bind(Session& s);    // to s.account
    void unbind(Session& s);  // when s holds the binding
    void count_sign_in(bool in);

    void end(SessionKey key, const char* why);
    // Ends the sessions whose resend list overflowed during the last call.
    void settle();
    // Some resend list overflowed under only some shards' locks: settle() has work.
    bool doomed() const { return doomed_count_.load() != 0; }

    void send(Session& s, const OutMessage& m);
    void tell(Session& s, const std::string& text);
    void send_counts(Session& s);
    // Sends each signed-in session of one shard the counts that differ from the ones it was
    // last sent, under that shard's lock (or every lock); -1: the sessions of no shard.
    void broadcast_counts(int shard);
    // The same for every session, under every lock.
    void broadcast_counts_everywhere();
    // Players on the other nodes of the cluster, added to the counts sent from now on. Any
    // thread.
    void set_counts_elsewhere(std::int64_t connected, std::int64_t scatto);
    // False (and the player told why) when the session may not do this.
    bool require_signed_in(Session& s);
    bool require_account(Session& s);

    // Tells the session's connection whether it is signed in (it caps the frames of one that
    // is not). After each piece of work on the session.
    void refresh_link(SessionKey key);

    bool drop_connection(const std::string& connection_id);
    // Tells every connected client its session is gone and closes the links; nothing is sent
    // after it.
    void shutdown();
    bool stopping() const { return stopping_.load(); }

    std::size_t size() const { return sessions_.size(); }
    std::size_t attached() const;
    // The counts: any thread, without the hub's locks (the node's round trades them).
    std::size_t signed_in() const { return signed_in_.load(std::memory_order_relaxed); }
    std::uint64_t messages_in() const { return messages_in_.load(); }
    std::uint64_t messages_out() const { return messages_out_.load(); }

  private:
    Session* session_of(const Link& link);
    // Takes a grant for a new session of the link's address, or refuses it (a reset, then the
    // connection closes) when the server or that address holds its share.
    // The address group the grant counts against, or nothing when refused.
    std::optional<std::string> may_grant(const std::shared_ptr<Link>& link);
    void refused(const std::shared_ptr<Link>& link, const char* why);
    Session& create(const std::shared_ptr<Link>& link, std::string group);
    void request(const std::shared_ptr<Link>& link);
    void resume(const std::shared_ptr<Link>& link, const std::string& id);
    std::optional<Incoming> data(const std::shared_ptr<Link>& link, net::DataMessage m);
    void detach(Session& s);

    const ServerConfig& config_;
    asio::io_context& io_;
    const Lobby& lobby_;
    UnderLock under_lock_;
    std::function<void(Session&)> on_end_;

    std::unordered_map<SessionKey, std::unique_ptr<Session>> sessions_;
    std::unordered_map<std::string, SessionKey> by_id_;
    std::unordered_map<std::uint64_t, SessionKey> by_account_;
    std::mutex doomed_mutex_;  // sends under different shards' locks add to it
    std::vector<SessionKey> doomed_;
    std::atomic<std::size_t> doomed_count_{0};
    const Shards& shards_;
    SessionQuota quota_;
    std::chrono::steady_clock::time_point refusals_logged_{};
    std::size_t refusals_unlogged_ = 0;
    SessionKey next_key_ = 1;
    std::atomic<std::size_t> signed_in_{0};
    // What a shard's sessions were last sent; [0] is for the sessions of no shard.
    struct CountsSent {
        std::int64_t connected = -1;
        std::int64_t scatto = -1;
        bool answered = false;  // a sign-in was answered with counts since the last broadcast
    };
    CountsSent& counts_sent(int shard) { return counts_sent_[static_cast<std::size_t>(shard + 1)]; }
    std::vector<CountsSent> counts_sent_;
    std::atomic<std::int64_t> connected_elsewhere_{0};
    std::atomic<std::int64_t> scatto_elsewhere_{0};
    std::atomic<bool> stopping_{false};  // the hub's timer reads it without the locks
    std::atomic<std::uint64_t> messages_in_{0};
    std::atomic<std::uint64_t> messages_out_{0};
};

}  // namespace pig::server
