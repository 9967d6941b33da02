// The Scatto room and matches across the nodes of a cluster (with a bus only).
//
// Pairing: one node pairs for the whole cluster, the live node with the lowest name (it changes
// when that node goes). Every node forwards the enter and leave of its waiting players to it
// (pig.C.to.P.scatto); the pairer matches the first two waiting players of different nodes and
// tells the first one's node to start the match (pig.C.to.A.match.start). Two players waiting on
// one node are paired there, as without a bus. A new pairer is sent every player waiting.
// A pairing is numbered and kept until the first one's node answers (scatto, k "done": started
// or not, when the other one waits on, first in line); it is sent again after kQuiet, at most
// kTries times, and that node answers a number it has seen with what it did the first time.
//
// Matches: the first seat's node owns the match (engine, turn clock, abandonment). The other
// seat is remote: its events go, numbered, to its node (pig.C.to.B.match.ev), which hands them
// to its player's session in order, and its player's roll, hold and leave come back
// (pig.C.to.A.match.cmd). All of one match's traffic between two nodes is on one subscription,
// so it keeps its order. A node that goes down abandons its seats: the owner abandons the remote
// seat; the relaying node tells its player what the owner would have sent had the owner's player
// left (2,5, the ranking, 2,14).
//
// Loss on the bus (delivery is at most once): the owner keeps every event it relayed to a seat
// until that seat's node has them all (a match is a few hundred small messages). The relaying
// node delivers in order: it keeps what comes ahead of a gap and asks the owner for what is
// missing (match.resend, with the first number it lacks, which also acknowledges what came
// before); it asks too when a match went quiet for kQuiet, which is how the last events of a
// match come through when they were lost. Commands are numbered per match: the owner applies a
// number once; the relaying node sends a command again after kQuiet until an event shows it
// applied (at most kTries times: a roll or hold out of turn brings no event). A leave is sent
// again the same way until the owner's end of the match comes.
//
// Invitation codes: the pairer keeps the cluster's codes too, so that a code is unique over the
// nodes. A node forwards a create, an add and a code that is no longer held (pig.C.to.P.code);
// the pairer answers the creator's node (code.ans) and sends an add to the creator's node
// (code.join), which starts the match with the joining seat remote. A new pairer is sent every
// code held. The node of a seat that is to be remote is told before the match's first event
// (match.expect), in the same order on the same subscription; the first event says it again
// (x: the code), for when the word was lost. A create or an add is numbered (per node, from a
// random start) and sent again after kQuiet, at most kTries times, until its answer comes (for
// an add that joins: the match's first word) or the player no longer waits for it; then the
// player is told that no answer came. The pairer answers a number it has seen with what it sent
// the first time (a join: the same code.join), and the creator's node takes a join once.
//
// Threads: a match across nodes is played by one shard of each node (shards.hpp). On the owner,
// the shard that owns the match keeps what was relayed to the remote seat and takes its
// commands; on the relaying node, the shard of the player's session when the match began keeps
// the relayed match, takes its events and its player's rolls and holds. Each shard's share of
// that lives in a Part under its lock; `routes_` (its own lock) says which shard plays a match,
// so that the bus thread posts a match's words there (post_to_shard) and a session's command
// goes there. A word that finds no share of its match there, and the start and end of a match
// on the relaying node (they touch the room and the player's friends), are left to work under
// every lock (Shards::defer); so is everything else: pairing, codes and expectations.
// publish() may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "account_directory.hpp"
#include "friend_lists.hpp"
#include "lobby.hpp"
#include "matches.hpp"
#include "sessions.hpp"
#include "shards.hpp"

namespace pig::server {

class ClusterPlay {
  public:
    using Clock = std::chrono::steady_clock;
    // Publishes `data` on pig.C.to.NODE.KIND.
    using Publish =
        std::function<void(const std::string& node, const std::string& kind, std::string data)>;

    ClusterPlay(std::string self, Publish publish, Sessions& sessions, FriendLists& friend_lists,
                Lobby& lobby, Matches& matches, const AccountDirectory& directory, Shards& shards);

    const std::string& self() const { return self_; }
    // Nothing is published from here on.
    void detach() {
        publish_ = [](const std::string&, const std::string&, std::string) {};
    }

    void publish(const std::string& node, const std::string& kind, std::string data) {
        publish_(node, kind, std::move(data));
    }
    // Where an account of another node is signed in; null when on none.
    const AccountDirectory::Remote* elsewhere(std::uint64_t account) const {
        return directory_.remote(account);
    }

    // Invitations by code, from the rooms: `key` is the code's name key, `shown` as typed. The
    // answer comes back from the pairer. forget_pending(): the player cancelled.
    void create_code(const Session& s, const std::string& key, const std::string& shown);
    void add_code(const Session& s, const std::string& key, const std::string& shown);
    void forget_pending(SessionKey key);
    // A match this node starts with `seat` remote, seat.invited (an invitation it accepted).
    void expect_match(const RemoteSeat& seat);

    // From the Scatto room: a player of this node waits alone. sweep() (after every change)
    // tells the pairer of those that stopped waiting, whatever took them out.
    void waiting(const Session& s);
    void sweep();

    // From the node: the live peers (the pairer may change), one going down, a message for us
    // (KIND after pig.C.to.SELF.).
    void live_nodes(std::vector<std::string> peers);
    void node_down(const std::string& node);
    void message(const std::string& kind, const std::string& data);
    // From the bus thread, without the hub's locks: a word of a match that a shard plays is
    // posted to that shard (true); false: message() under every lock takes it.
    bool post_to_shard(const std::string& kind, const std::string& data);
    // Messages whose kind begins with `prefix` go to `handler` (the rooms, the friends lists);
    // what it throws is dropped as for any message that does not parse.
    using Handler = std::function<void(const std::string& kind, const std::string& data)>;
    void handle(std::string prefix, Handler handler) {
        handlers_.emplace_back(std::move(prefix), std::move(handler));
    }

    // Matches of this node with a remote seat (from the match's owner shard, -1: none), and
    // matches relayed from their owner.
    void relay_event(const RemoteSeat& seat, std::uint64_t match, std::uint64_t number,
                     const OutMessage& m, int owner);
    void relay_end(const RemoteSeat& seat, std::uint64_t match, std::uint64_t number, int owner);
    // A command of a session whose match another node owns; false when it has none.
    bool command(Session& s, const std::string& what);
    // The shard that plays a relayed match (the session's match here); none when that takes
    // every lock or the match is not relayed. Any thread.
    std::optional<int> relayed_owner(std::uint64_t local) const;
    // From the node's round: asks again for what went missing, drops what is acknowledged.
    // tick_shard() does it for one shard's matches, on that shard; tick() for the rest, under
    // every lock (for every shard's too when `every_shard`: no shard runs posted work).
    void tick_shard(int shard);
    void tick(bool every_shard);
    // Whether tick() has anything to do by `now`: a pairing or a code request to send again, or
    // something remembered of them to forget. Any thread; kept after every change under every
    // lock (sweep(), tick()).
    bool due(Clock::time_point now) const {
        return now.time_since_epoch().count() >= due_.load(std::memory_order_relaxed);
    }

    // Tests only: every message published from here (not through publish()) goes out as many
    // times as the hook answers (0: lost). Set under every lock; called one call at a time.
    using TestHook =
        std::function<int(const std::string& node, const std::string& kind, const std::string&)>;
    void set_test_hook(TestHook hook) { test_hook_ = std::move(hook); }

    static constexpr std::chrono::milliseconds kQuiet{1000};
    static constexpr int kTries = 5;

  private:
    struct Waiting {
        std::string node;
        SessionKey key = 0;
        std::string name;
    };
    // A word sent until its answer comes: again after kQuiet, at most kTries times.
    struct Resend {
        Clock::time_point sent{};
        int tries = 0;
        void restart(Clock::time_point now) {
            sent = now;
            tries = 0;
        }
        enum class Due { not_yet, again, give_up };
        // `again` counts the try: the caller sends the word once more.
        Due due(Clock::time_point now) {
            if (now - sent < kQuiet) return Due::not_yet;
            if (tries >= kTries) return Due::give_up;
            ++tries;
            sent = now;
            return Due::again;
        }
    };
    // A match.start the first one's node has not answered yet.
    struct Pairing {
        Waiting first, second;
        std::string data;
        Resend resend{};
        bool second_left = false;  // do not put it back in line
    };
    // What this node did with a pairing (a repeat gets the same answer).
    struct Started {
        bool ok = false;
        Clock::time_point at{};
    };
    // A match another node owns, played by one of our sessions.
    struct Relayed {
        std::string owner;
        std::uint64_t id = 0;  // on the owner
        SessionKey key = 0;
        std::uint64_t local = 0;  // the session's match here
        std::uint64_t received = 0;
        std::uint8_t own_seat = 1;
        std::map<std::uint8_t, std::string> names;
        std::map<std::uint8_t, std::uint8_t> totals;
        bool over = false;
        std::map<std::uint64_t, std::string> ahead;  // events past a gap, by number
        Clock::time_point heard{};                   // the last event taken
        Clock::time_point asked{};                   // the last resend asked
        std::uint64_t commands = 0;                  // numbered from 1
        std::uint64_t asking = 0;                    // the first number asked for last
        std::string unconfirmed;                     // the last command, until an event shows it
        Resend resend{};                             // of `unconfirmed`
    };
    // A relayed match that ended here (late or resent events are dropped), and a leave that the
    // owner may not have had yet.
    struct Finished {
        std::uint64_t leave = 0;  // the leave's number; 0: none pending
        Resend resend{};          // of the leave
        Clock::time_point at{};
    };
    // What the owner relayed to one remote seat of a match, from number `first` on.
    struct Sent {
        std::uint64_t first = 1;
        std::deque<std::string> events;
        std::uint64_t applied = 0;  // the last command number taken from that seat
        bool ended = false;
        Clock::time_point at{};  // when it ended
    };

    std::string pairer() const;
    void on_scatto(const std::string& data);
    void on_start(const std::string& data);
    void on_event(const nlohmann::json& j, const std::string& data);
    void on_command(const nlohmann::json& j, const std::string& data);
    void on_code(const std::string& data);
    void on_code_answer(const std::string& data);
    void on_code_join(const std::string& data);
    void on_expect(const std::string& data);
    std::string expect_data(const RemoteSeat& seat) const;
    // The session is to take the match `owner` starts with it remote; once per match.
    void take_expect(SessionKey key, const std::string& owner, const std::string& code);
    // The pairing ended unanswered or refused: its second player waits on, first in line.
    void requeue(const Pairing& p);
    void on_resend(const nlohmann::json& j, const std::string& data);
    // Hands one event, next in line, to the player; false once the match ended here.
    struct Part;
    bool take_event(Part& part, std::map<std::uint64_t, Relayed>::iterator it,
                    const nlohmann::json& j);
    void send_command(const std::string& owner, std::uint64_t match, const std::string& what,
                      std::uint64_t number);
    void ask_resend(Relayed& r);
    void out(const std::string& node, const std::string& kind, const std::string& data);
    // Sends `body` with the envelope of a relayed event (owner, match, number, seat, commands
    // applied) and keeps it until the seat's node has it.
    Sent& relay(const RemoteSeat& seat, std::uint64_t match, std::uint64_t number, int owner,
                nlohmann::json body);
    // Publishes, or hands a message for this node straight to message().
    void to(const std::string& node, const std::string& kind, std::string data);
    void send_code(const std::string& kind, const std::string& node, SessionKey key,
                   const std::string& code, bool again = false);
    // Sends a pending create or add (again) to the pairer.
    void send_request(SessionKey key);
    void retry_requests(Clock::time_point now);
    void pair();
    void end_relayed(Part& part, std::map<std::uint64_t, Relayed>::iterator it,
                     std::uint64_t leave = 0);
    // The index of a shard's share (-1 or past the last: the one work under every lock keeps).
    int part_index(int shard) const;
    // The share that holds what was relayed of a match owned here, or a relayed match by its
    // owner and id, or a relayed match by the session's match here; -1: none.
    int owned_route(std::uint64_t match) const;
    struct RelayedRoute {
        int part = -1;
        std::uint64_t local = 0;  // the session's match here; 0 once it ended here
    };
    RelayedRoute relayed_route(const std::string& owner, std::uint64_t id) const;
    // A match word, on the shard that plays it or under every lock.
    void match_word(const std::string& kind, const nlohmann::json& j, const std::string& data);
    // Not held by this shard: the word waits for work under every lock.
    bool defer_unless_held(int part, const std::string& kind, const std::string& data);
    // tick() has work by then: a word to send again, something remembered to forget; what it
    // has work for next, after any change (under every lock).
    void due_by(Clock::time_point t);
    void forget_by(Clock::time_point t);
    void refresh_due();
    void tick_part(int at, Clock::time_point now);
    void forget_sent(int at, std::map<std::pair<std::uint64_t, std::string>, Sent>::iterator it);
    void owner_gone(Relayed& r);
    void warn(const std::string& what);

    std::string self_;
    Publish publish_;
    Sessions& sessions_;
    FriendLists& friend_lists_;
    Lobby& lobby_;
    Matches& matches_;
    const AccountDirectory& directory_;
    std::vector<std::string> peers_;
    std::string pairer_;
    std::set<SessionKey> forwarded_;             // waiting here, told to the pairer
    std::deque<Waiting> queue_;                  // as the pairer
    std::map<std::uint64_t, Pairing> pairings_;  // as the pairer, by number
    std::uint64_t next_pairing_;                 // random at first: a restarted pairer is new
    std::map<std::pair<std::string, std::uint64_t>, Started> starts_;  // by pairer and number

    // One shard's share of the matches across nodes, under that shard's lock.
    struct Part {
        std::map<std::uint64_t, Relayed> relayed;  // by the session's match here
        std::map<std::pair<std::string, std::uint64_t>, Finished> finished;  // by owner and id
        std::map<std::pair<std::uint64_t, std::string>, Sent> sent;          // by match and node
        bool empty() const { return relayed.empty() && finished.empty() && sent.empty(); }
    };
    Shards& shards_;
    std::vector<Part> parts_;  // one per shard, then the one for work under every lock
    // Which share holds a match: written where a share gains or loses it, read by the bus
    // thread and by the shards.
    mutable std::shared_mutex routes_mutex_;
    std::unordered_map<std::uint64_t, int> owned_routes_;                           // by match
    std::map<std::pair<std::string, std::uint64_t>, RelayedRoute> relayed_routes_;  // owner, id
    std::unordered_map<std::uint64_t, int> local_routes_;  // by the match here
    // When tick() has work next, in steady clock ticks; written under every lock. Of that, when
    // the first of what starts_, answered_ and joins_ remember is forgotten.
    std::atomic<Clock::rep> due_{std::numeric_limits<Clock::rep>::max()};
    Clock::time_point forget_at_ = Clock::time_point::max();

    TestHook test_hook_;
    std::mutex test_hook_mutex_;
    std::atomic<bool> warned_{false};
    std::vector<std::pair<std::string, Handler>> handlers_;

    struct Pending {
        std::string key;
        std::string shown;
        bool add = false;
        std::uint64_t number = 0;
        std::string data;  // as sent, so that the pairer knows it again
        Resend resend{};
        bool cancelled = false;  // an add the player cancelled: not sent again
    };
    // What the pairer sent for a request (a repeat is sent the same), and what the creator's
    // node did with a join: the match's first word or the refusal, sent again on a repeat.
    struct Answer {
        std::string node, kind, data;
        std::uint64_t match = 0;  // a join that started this match
        Clock::time_point at{};
    };
    struct Holder {
        std::string node;
        SessionKey key = 0;
    };
    std::map<SessionKey, Pending> pending_;  // creates and adds the pairer has not answered
    std::uint64_t next_request_;             // random at first: a restarted node is new
    std::map<std::pair<std::string, std::uint64_t>, Answer> answered_;  // as the pairer
    std::map<std::pair<std::string, std::uint64_t>, Answer> joins_;     // by joiner's node, number
    std::map<SessionKey, std::string> coded_;     // codes held here, told to the pairer
    std::map<std::string, Holder> codes_;         // as the pairer: the cluster's codes
    std::map<SessionKey, std::string> expected_;  // sessions here awaiting a match: its owner
};

// What the rooms tell a player, here and when an answer comes from another node.
namespace room_text {
inline std::string code_in_use(const std::string& code) {
    return "The code " + code + " is already in use: choose another one.";
}
inline std::string no_code(const std::string& code) {
    return "No invitation is waiting with the code " + code + ".";
}
inline constexpr const char* kOwnCode = "This is your own invitation: give the code to a friend.";
inline constexpr const char* kPlaying = "You are already playing a match.";
inline constexpr const char* kNoLongerValid = "This invitation is no longer valid.";
inline constexpr const char* kFriendGone = "Your friend is no longer available.";
inline constexpr const char* kNoAnswer = "No answer came for this invitation code: try again.";
}  // namespace room_text

}  // namespace pig::server
