/*
 * Runs the matches in progress, each in a Room found by its id. start() and start_remote() check
 * the players and hand a Room to launch(), which ties the sessions to it and starts the Match.
 * Commands go to the Match and then to after_step(), which restarts the turn clock or finishes the
 * room; events come back through deliver(), to a local session or over the relay to another node.
 * Finished rooms wait in finished_ until collect().
 */
#include "matches.hpp"

#include <algorithm>
#include <asio/steady_timer.hpp>

namespace pig::server {

// The vectors seats, remote and relayed run in parallel, indexed by seat number.
struct Matches::Room {
    Room(std::uint64_t id, asio::io_context& io) : id(id), timer(io) {}
    std::uint64_t id;
    std::unique_ptr<Match> match;
    std::vector<SessionKey> seats;
    asio::steady_timer timer;
    // The turn serial the timer was last set for. A new Match also counts from 0, so no clock runs
    // until a turn is announced.
    std::uint64_t armed_serial = 0;
    int owner = -1;  // the shard of the first seat; -1: a seat had none
    // Per seat: on another node, and the number of the last event relayed to it.
    std::vector<std::optional<RemoteSeat>> remote;
    std::vector<std::uint64_t> relayed;
};

Matches::Matches(const ServerConfig& config, asio::io_context& io, Sessions& sessions,
                 FriendLists& friend_lists, Lobby& lobby, Shards& shards, UnderLock under_lock)
    : config_(config),
      io_(io),
      sessions_(sessions),
      friend_lists_(friend_lists),
      lobby_(lobby),
      shards_(shards),
      under_lock_(std::move(under_lock)) {}

Matches::~Matches() = default;

void Matches::start(const std::vector<SessionKey>& keys) {
    std::vector<std::string> names;
    for (const auto key : keys) {
        Session* s = sessions_.find(key);
        // Checked for all players before anything is changed, so a refusal leaves the others
        // waiting as they were.
        if (!s || s->match || !s->signed_in) return;  // not every player can play: no match
        names.push_back(s->name);
    }
    auto room = std::make_unique<Room>(next_id_++, io_);
    room->seats = keys;
    room->remote.resize(keys.size());
    room->owner = sessions_.find(keys.front())->shard;
    for (const auto key : keys) {
        // A single seat without a shard leaves the whole room without an owner, and owner() then
        // returns nothing.
        if (sessions_.find(key)->shard < 0) room->owner = -1;
    }
    launch(std::move(room), names);
}

bool Matches::start_remote(SessionKey local, const RemoteSeat& remote) {
    Session* s = sessions_.find(local);
    if (!s || s->match || !s->signed_in || !relay_.event) return false;
    auto room = std::make_unique<Room>(next_id_++, io_);
    // Seat 0 is the local player. Seat 1 has no session here, so key 0 only holds its place and
    // remote[1] tells where its events go.
    room->seats = {local, 0};
    room->remote = {std::nullopt, remote};
    // The remote seat's commands come to this shard too (see cluster_play.hpp).
    room->owner = s->shard;
    launch(std::move(room), {s->name, remote.name});
    return true;
}

void Matches::launch(std::unique_ptr<Room> room, const std::vector<std::string>& names) {
    const auto id = room->id;
    room->relayed.resize(room->seats.size());
    // Captures the id, not the room: deliver() looks it up each time and drops events for a room
    // that is gone.
    room->match = std::make_unique<Match>(
        names, [this, id](std::size_t seat, OutMessage m) { deliver(id, seat, std::move(m)); });
    if (hook_) hook_(*room->match);
    for (std::size_t i = 0; i < room->seats.size(); ++i) {
        if (room->remote[i]) continue;
        Session& s = *sessions_.find(room->seats[i]);
        // Ends any waiting in the lobby, so that nobody can be paired with a player who is already
        // in a match.
        lobby_.forget(s.key);
        // Must be set before the match starts, because deliver() drops events for a session that
        // is not in this match.
        s.match = id;
        s.seat = i;
        friend_lists_.announce_free(s, false);
    }
    auto& ref = *room;
    // Stored before start(), whose events find the room through this table. Moving the unique_ptr
    // does not move the Room, so ref stays valid.
    rooms_[id] = std::move(room);
    ref.match->start();
    after_step(ref);
}

void Matches::remote_command(std::uint64_t match, const std::string& node,
                             const std::string& what) {
    const auto it = rooms_.find(match);
    if (it == rooms_.end()) return;
    auto& room = *it->second;
    for (std::size_t seat = 0; seat < room.remote.size(); ++seat) {
        // A node can only act for a seat it holds; a command from another node finds no seat and
        // is ignored.
        if (!room.remote[seat] || room.remote[seat]->node != node) continue;
        if (what == "leave") {
            abandon_seat(room, seat, false);
            return;
        }
        if (what == "roll") room.match->roll(seat);
        if (what == "hold") room.match->hold(seat);
        after_step(room);
        return;
    }
}

void Matches::abandon_node(const std::string& node) {
    // Collected first, because abandoning a seat can finish its room and erase it from rooms_ in
    // the middle of the iteration.
    std::vector<std::pair<std::uint64_t, std::size_t>> gone;
    for (const auto& [id, room] : rooms_) {
        for (std::size_t seat = 0; seat < room->remote.size(); ++seat) {
            if (room->remote[seat] && room->remote[seat]->node == node) gone.emplace_back(id, seat);
        }
    }
    for (const auto& [id, seat] : gone) {
        // Looked up again, since an earlier entry of the list may have finished this room.
        if (const auto it = rooms_.find(id); it != rooms_.end()) {
            abandon_seat(*it->second, seat, false);
        }
    }
}

void Matches::leave(Session& s) {
    if (!s.match) return;
    if (auto it = rooms_.find(s.match); it != rooms_.end()) {
        abandon_seat(*it->second, s.seat, false);
    } else if (relay_.command) {
        // A match without a room here is played on another node, so the wish to leave is passed on
        // to it.
        relay_.command(s, "leave");
    }
}

void Matches::command(Session& s, bool roll) {
    if (!s.match) return;
    const auto it = rooms_.find(s.match);
    if (it == rooms_.end()) {
        if (relay_.command) relay_.command(s, roll ? "roll" : "hold");
        return;
    }
    auto& room = *it->second;
    if (roll) {
        room.match->roll(s.seat);
    } else {
        room.match->hold(s.seat);
    }
    after_step(room);
}

void Matches::deliver(std::uint64_t match_id, std::size_t seat, OutMessage m) {
    const auto it = rooms_.find(match_id);
    if (it == rooms_.end() || seat >= it->second->seats.size()) return;
    if (auto& remote = it->second->remote[seat]) {
        // Numbered per seat before sending, so the first event relayed to a seat carries 1.
        relay_.event(*remote, match_id, ++it->second->relayed[seat], m, it->second->owner);
        return;
    }
    Session* s = sessions_.find(it->second->seats[seat]);
    // The player may have left, or be in another match by now; a late event must not reach that
    // one.
    if (!s || s->match != match_id) return;
    send_in_match(*s, match_id, std::move(m));
}

void Matches::send_in_match(Session& s, std::uint64_t match, OutMessage m) {
    if (Shards::must_post(s.shard)) {
        // The task carries the key instead of the session, which may be gone when it runs, and
        // checks the match again for the same reason.
        shards_.post(s.shard, [this, key = s.key, match, m = std::move(m)] {
            Session* to = sessions_.find(key);
            if (to && to->match == match) sessions_.send(*to, m);
        });
        return;
    }
    sessions_.send(s, m);
}

void Matches::after_step(Room& room) {
    if (room.match->over()) return finish(room);
    const auto serial = room.match->turn_serial();
    // A command that changed no turn does not extend the time: if the clock was set for serial 4
    // and the serial is still 4, the old deadline stands.
    if (serial == room.armed_serial) return;
    room.armed_serial = serial;
    // Setting a new expiry cancels the wait still pending; its handler then gets an error and
    // returns.
    room.timer.expires_after(config_.turn_timeout);
    const auto id = room.id;
    room.timer.async_wait([this, id, serial](const std::error_code& ec) {
        if (ec) return;
        under_lock_([this, id, serial] {
            const auto it = rooms_.find(id);
            if (it == rooms_.end()) return;
            auto& r = *it->second;
            // The timer may have fired just before a move was made, with its handler still waiting
            // for the lock. The serial it was set for shows whether that turn is still the current
            // one.
            if (r.match->over() || r.match->turn_serial() != serial) return;
            if (const auto seat = r.match->on_move()) abandon_seat(r, *seat, true);
        });
    });
}

void Matches::abandon_seat(Room& room, std::size_t seat, bool timed_out) {
    // A second departure from the same seat does nothing, so its player is not freed or announced
    // twice.
    if (seat >= room.seats.size() || room.match->abandoned(seat)) return;
    if (room.remote[seat]) {
        // Its node frees its player; this one waits for nothing more.
        if (timed_out) {
            relay_.event(*room.remote[seat], room.id, ++room.relayed[seat],
                         msg::text("You took too long to move and left the match."), room.owner);
        }
        // Takes a number of its own in the same sequence: after event 5, a timeout sends the text
        // as 6 and the end as 7.
        relay_.end(*room.remote[seat], room.id, ++room.relayed[seat], room.owner);
        // With the entry cleared, finish() sends no second end and further commands from that node
        // no longer find the seat.
        room.remote[seat].reset();
    } else if (Session* s = sessions_.find(room.seats[seat]); s && s->match == room.id) {
        // Cleared before the match is told, so finish() passes over this session, which may have
        // joined another match by then.
        s->match = 0;
        if (timed_out) sessions_.tell(*s, "You took too long to move and left the match.");
        friend_lists_.announce_free(*s, true);
    }
    // Comes last, as this step can end the match and after_step() then finishes the room.
    room.match->abandon(seat);
    after_step(room);
}

void Matches::finish(Room& room) {
    if (Shards::must_defer()) {
        // Freeing the players touches their friends' sessions and the table of rooms; and the
        // last events may still wait in the seats' shards, which send only to a seat still
        // in this match.
        shards_.defer([this, id = room.id] {
            // Found again by id, because the room may have been finished and removed before the
            // deferred call runs.
            if (const auto it = rooms_.find(id); it != rooms_.end() && it->second->match->over()) {
                finish(*it->second);
            }
        });
        return;
    }
    room.timer.cancel();
    for (std::size_t seat = 0; seat < room.remote.size(); ++seat) {
        // Only seats still in the match are left here; those that abandoned it had their end sent
        // in abandon_seat().
        if (room.remote[seat]) {
            relay_.end(*room.remote[seat], room.id, ++room.relayed[seat], room.owner);
        }
    }
    for (const auto key : room.seats) {
        Session* s = sessions_.find(key);
        if (s && s->match == room.id) {
            s->match = 0;
            friend_lists_.announce_free(*s, true);
        }
    }
    const auto it = rooms_.find(room.id);
    if (it == rooms_.end()) return;
    finished_.push_back(std::move(it->second));  // destroyed once the call stack has unwound
    rooms_.erase(it);
}

// For a match played on another node the relay is asked; without a match or an owning shard the
// result is empty.
std::optional<int> Matches::owner(const Session& s) const {
    if (!s.match) return std::nullopt;
    const auto it = rooms_.find(s.match);
    if (it == rooms_.end()) return relay_.owner ? relay_.owner(s.match) : std::nullopt;
    if (it->second->owner < 0) return std::nullopt;
    return it->second->owner;
}

void Matches::collect() {
    // Call it only when no other method here is still at work: its callers may hold a reference to
    // a room that finish() has moved to this list.
    finished_.clear();
}

void Matches::stop_timers() {
    // A cancelled wait ends with an error, which its handler ignores, so nobody is put out of a
    // match by it.
    for (auto& [id, room] : rooms_) room->timer.cancel();
}

}  // namespace pig::server
