// The matches being played: one room per match with its seats (sessions by key) and its turn
// clock. A room ends when its match is over; it is destroyed at the next collect(), once the
// calls that reached it have returned. A player who lets the turn clock run out abandons.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "friend_lists.hpp"
#include "lobby.hpp"
#include "match.hpp"
#include "sessions.hpp"

namespace pig::server {

class Matches {
  public:
    Matches(const ServerConfig& config, asio::io_context& io, Sessions& sessions,
            FriendLists& friend_lists, Lobby& lobby, UnderLock under_lock);
    ~Matches();

    // A match of these sessions, in seat order; none unless every one is signed in and free.
    void start(const std::vector<SessionKey>& keys);
    // The session's seat leaves its match, when it has one.
    void leave(Session& s);
    void roll(Session& s) { command(s, true); }
    void hold(Session& s) { command(s, false); }

    // Destroys the rooms of the matches that ended.
    void collect();
    void stop_timers();
    std::size_t count() const { return rooms_.size(); }
    // Tests: called with every match before it starts (forced dice).
    void set_hook(std::function<void(Match&)> hook) { hook_ = std::move(hook); }

  private:
    struct Room;
    void command(Session& s, bool roll);
    void deliver(std::uint64_t match_id, std::size_t seat, OutMessage m);
    void after_step(Room& room);
    void abandon_seat(Room& room, std::size_t seat, bool timed_out);
    void finish(Room& room);

    const ServerConfig& config_;
    asio::io_context& io_;
    Sessions& sessions_;
    FriendLists& friend_lists_;
    Lobby& lobby_;
    UnderLock under_lock_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Room>> rooms_;
    std::vector<std::unique_ptr<Room>> finished_;
    std::uint64_t next_id_ = 1;
    std::function<void(Match&)> hook_;
};

}  // namespace pig::server
