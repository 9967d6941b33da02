// The matches being played: one room per match with its seats (sessions by key) and its turn
// clock. A room ends when its match is over; it is destroyed at the next collect(), once the
// calls that reached it have returned. A player who lets the turn clock run out abandons.
// A match is owned by the shard of its first seat (see shards.hpp): its rolls and holds run
// there under that shard's lock alone, and its events go to a seat on another shard by posting.
// A match that ends there is finished (its players freed, their friends told) by the next work
// that takes every lock. A match with a seat on another node is owned the same way: its remote
// seat's commands are posted to the owner shard by the node's cluster play.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "friend_lists.hpp"
#include "lobby.hpp"
#include "match.hpp"
#include "sessions.hpp"

namespace pig::server {

// A seat whose player is on another node (see cluster_play.hpp).
struct RemoteSeat {
    std::string node;
    SessionKey key = 0;  // on that node
    std::string name;
    // Its node was told to expect the match (an invitation; `code` as shown for one by code):
    // the first event says so again.
    bool invited = false;
    std::string code;
};

class Matches {
  public:
    Matches(const ServerConfig& config, asio::io_context& io, Sessions& sessions,
            FriendLists& friend_lists, Lobby& lobby, Shards& shards, UnderLock under_lock);
    ~Matches();

    // A match of these sessions, in seat order; none unless every one is signed in and free.
    void start(const std::vector<SessionKey>& keys);
    // Sends to a seat from the work of its match (any shard's lock, or every lock): through the
    // seat's own shard when need be, and only while the session is still in that match then.
    void send_in_match(Session& s, std::uint64_t match, OutMessage m);
    // The session's seat leaves its match, when it has one.
    void leave(Session& s);
    void roll(Session& s) { command(s, true); }
    void hold(Session& s) { command(s, false); }

    // The shard that owns the session's match; none when it has no match or one that only work
    // under every lock may touch.
    std::optional<int> owner(const Session& s) const;

    // Destroys the rooms of the matches that ended.
    void collect();
    void stop_timers();
    std::size_t count() const { return rooms_.size(); }
    // ---- seats on other nodes (with a bus only)
    struct Relay {
        // The numbered events of a remote seat, then the end of its match, from the match's
        // owner shard (-1: work under every lock plays it).
        std::function<void(const RemoteSeat&, std::uint64_t match, std::uint64_t number,
                           const OutMessage&, int owner)>
            event;
        std::function<void(const RemoteSeat&, std::uint64_t match, std::uint64_t number, int owner)>
            end;
        // A session's command for a match another node owns; false when it has none.
        std::function<bool(Session&, const std::string& what)> command;
        // The shard that plays the session's match another node owns (the session's `match`
        // here); none when that takes every lock. Any thread.
        std::function<std::optional<int>(std::uint64_t match)> owner;
    };
    void set_relay(Relay relay) { relay_ = std::move(relay); }
    // A match of a session here (first seat) and a remote one; false when it cannot start.
    bool start_remote(SessionKey local, const RemoteSeat& remote);
    // "roll", "hold" or "leave" of a remote seat, from its node.
    void remote_command(std::uint64_t match, const std::string& node, const std::string& what);
    // The node went: its seats abandon.
    void abandon_node(const std::string& node);
    // An id no match here has, for a match another node owns.
    std::uint64_t reserve_id() { return next_id_++; }

    // Tests: called with every match before it starts (forced dice).
    void set_hook(std::function<void(Match&)> hook) { hook_ = std::move(hook); }

  private:
    struct Room;
    void command(Session& s, bool roll);
    void deliver(std::uint64_t match_id, std::size_t seat, OutMessage m);
    // Its players seated (the local ones bound to it), then its first step.
    void launch(std::unique_ptr<Room> room, const std::vector<std::string>& names);
    void after_step(Room& room);
    void abandon_seat(Room& room, std::size_t seat, bool timed_out);
    void finish(Room& room);

    const ServerConfig& config_;
    asio::io_context& io_;
    Sessions& sessions_;
    FriendLists& friend_lists_;
    Lobby& lobby_;
    Shards& shards_;
    UnderLock under_lock_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Room>> rooms_;
    std::vector<std::unique_ptr<Room>> finished_;
    std::uint64_t next_id_ = 1;
    std::function<void(Match&)> hook_;
    Relay relay_;
};

}  // namespace pig::server
