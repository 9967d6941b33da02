// The hub: every session, account sign-in, friendship, room, invitation and match of the server,
// behind one lock. The TCP layer hands it whole frame payloads and tells it when a connection
// ends; it answers through each session's Link. Slow work (PIN digests, token checks) runs
// outside the lock while the session's later messages wait their turn, so one player's sign-in
// never stalls the others.
//
// Sections of hub.cpp: frames and sessions; sending and counts; sign-in; friends; rooms and
// invitations; matches; timers and shutdown.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts.hpp"
#include "config.hpp"
#include "friends.hpp"
#include "lobby.hpp"
#include "match.hpp"
#include "session.hpp"
#include "storage.hpp"

namespace pig::server {

class Hub {
  public:
    // The storage and the io_context (for timers) must outlive the hub.
    Hub(const ServerConfig& config, Storage& storage, asio::io_context& timers);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // From the TCP layer. Never throw.
    void on_payload(const std::shared_ptr<Link>& link, net::ByteView payload);
    void on_closed(const std::shared_ptr<Link>& link);

    // Starts the periodic work (player counts, sweeping).
    void start();
    // Tells every connected client its session is gone, closes the links and stops the timers.
    void shutdown();

    struct Stats {
        std::size_t sessions = 0;
        std::size_t attached = 0;
        std::size_t signed_in = 0;
        std::size_t scatto = 0;
        std::size_t matches = 0;
        std::uint64_t messages_in = 0;
        std::uint64_t messages_out = 0;
    };
    Stats stats();

    // Drops a session's TCP connection without ending the session (it waits for a resume), as
    // a network fault would. False when no connected session has that id.
    bool drop_connection(const std::string& connection_id);

    // Tests: called with every match before it starts (forced dice).
    void set_match_hook(std::function<void(Match&)> hook);
    // Tests: the push notifications recorded for an account.
    std::vector<PushRow> pushes_for(std::uint64_t account);

  private:
    struct MatchRoom;
    using Lock = std::unique_lock<std::mutex>;
    using Clock = std::chrono::steady_clock;

    Session* find(SessionKey key);
    Session* session_of(const Link& link);
    Session& create_session(const std::shared_ptr<Link>& link);
    void request_session(const std::shared_ptr<Link>& link);
    void resume_session(const std::shared_ptr<Link>& link, const std::string& id);
    void data_message(Lock& lk, const std::shared_ptr<Link>& link, net::DataMessage m);
    void drain(Lock& lk, SessionKey key);
    void dispatch(Session& s, const net::DataMessage& m);
    void end_session(SessionKey key, const char* why);
    void detach(Session& s);
    void settle();

    void send(Session& s, const OutMessage& m);
    void send_to_account(std::uint64_t account, const OutMessage& m);
    void tell(Session& s, const std::string& text) { send(s, msg::text(text)); }
    void send_counts(Session& s);
    void broadcast_counts();

    // Sign-in.
    bool prerequisites_met(Session& s);
    void refuse_sign_in(Session& s);
    void sign_in_guest(Session& s, const std::string& name);
    void sign_in_pin(Session& s, std::uint64_t id, std::int32_t pin);
    void sign_in_external(Session& s, const std::string& token);
    void sign_in_account(Session& s, const Account& a, std::int32_t pin);
    void complete_sign_in(Session& s);
    void sign_out(Session& s);
    void sign_up(Session& s, const std::string& name);
    void delete_account(Session& s);
    bool require_signed_in(Session& s);
    bool require_account(Session& s);

    // Friends.
    Session* online_session(std::uint64_t account);
    void send_friend_list(Session& s);
    void refresh_presence(std::uint64_t viewer, std::uint64_t subject);
    void refresh_pair(std::uint64_t a, std::uint64_t b);
    void announce_presence(Session& s, bool online);
    void announce_free(Session& s, bool free);
    void request_by_name(Session& s, const std::string& name);
    void request_by_link(Session& s, std::uint64_t owner, std::uint64_t code);
    void change_friend(Session& s, std::uint64_t other, std::uint8_t state);
    void invite_friend(Session& s, std::uint64_t friend_id, const std::string& dato);
    void answer_friend(Session& s, std::uint64_t inviter, const std::string& dato, bool ok,
                       const std::string& token);

    // Rooms and invitations.
    void enter_scatto(Session& s);
    void invitation_command(Session& s, const std::string& text);
    void leave_everything(Session& s);

    // Matches.
    void start_match(const std::vector<SessionKey>& keys);
    void deliver(std::uint64_t match_id, std::size_t seat, OutMessage m);
    void after_step(MatchRoom& room);
    void abandon_seat(MatchRoom& room, std::size_t seat, bool timed_out);
    void finish_match(MatchRoom& room);
    void match_command(Session& s, bool roll);

    void tick();

    const ServerConfig config_;
    Storage& storage_;
    AccountService accounts_;
    Friends friends_;
    Lobby lobby_;
    asio::io_context& io_;

    std::mutex mutex_;
    std::unordered_map<SessionKey, std::unique_ptr<Session>> sessions_;
    std::unordered_map<std::string, SessionKey> by_id_;
    std::unordered_map<std::uint64_t, SessionKey> by_account_;
    std::unordered_map<std::uint64_t, std::unique_ptr<MatchRoom>> matches_;
    std::vector<std::unique_ptr<MatchRoom>> finished_;
    std::vector<SessionKey> doomed_;
    SessionKey next_key_ = 1;
    std::uint64_t next_match_ = 1;
    std::size_t signed_in_ = 0;
    std::int64_t sent_connected_ = -1;
    std::int64_t sent_scatto_ = -1;
    Clock::time_point last_sweep_;
    std::unique_ptr<asio::steady_timer> tick_;
    bool stopping_ = false;
    // Work the current handler asks to run outside the lock; it gives back what to do after.
    std::function<std::function<void()>()> off_lock_;
    std::function<void(Match&)> match_hook_;
    std::atomic<std::uint64_t> messages_in_{0};
    std::atomic<std::uint64_t> messages_out_{0};
};

}  // namespace pig::server
