// Every friends list as its owner sees it: the entries sent at sign-in, who is online and who is
// free to play as that changes, friend requests by name and by link, and switching a friend on
// or off. The friendship rules are Friends'; this part tells the players what follows from them.
//
// The list sent at sign-in goes out at the pace the client acknowledges it: never more of it
// than leaves a margin in the session's resend list, so a long list cannot overflow it. Each
// entry is read when it is sent, and presence news about a friend whose entry still waits is
// left to that entry.
//
// With a bus, what a friend request, its answer or a switched-off friendship shows an account
// signed in on another node goes to that node (friend.pair: the entry and presence;
// friend.presence: the presence only), which sends it from the shared store as for its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "account_directory.hpp"
#include "friends.hpp"
#include "sessions.hpp"
#include "shards.hpp"
#include "storage.hpp"

namespace pig::server {

class FriendLists {
  public:
    // `resend_list`: the unacknowledged messages a session may hold (Limits::resend_list).
    // The directory: what the other nodes' accounts show, and where this node's news go.
    FriendLists(std::size_t resend_list, Sessions& sessions, Storage& storage, Friends& friends,
                AccountDirectory& directory, Shards& shards);

    void send_list(Session& s);
    // The session's list is still going out: its acknowledgements have work for pace().
    bool pacing(SessionKey key) const { return waiting_.count(key) != 0; }
    // Sends what the acknowledgements since the last call make room for; the hub calls it after
    // every event.
    void pace();
    // To the friends who see the player: online (then free or busy) or offline.
    void announce_presence(Session& s, bool online);
    // To the friends who see a signed-in account: free to play or busy.
    void announce_free(Session& s, bool free);

    // An account of another node changed (its entry in the directory is already up to date):
    // its friends here hear of it as of a local one's; `only_free`: free or busy only. Under
    // every lock or the first shard's alone.
    void remote_changed(std::uint64_t account, bool only_free);

    void request_by_name(Session& s, const std::string& name);
    void request_by_link(Session& s, std::uint64_t owner, std::uint64_t code);
    void change(Session& s, std::uint64_t other, std::uint8_t state);

    // With a bus: how a message reaches another node (pig.C.to.NODE.KIND).
    using Forward =
        std::function<void(const std::string& node, const std::string& kind, std::string data)>;
    void set_forward(Forward forward) { forward_ = std::move(forward); }
    // A message from another node (friend.*); throws on one that does not parse.
    void cluster_message(const std::string& kind, const std::string& data);

  private:
    struct Waiting {
        std::uint64_t account = 0;  // the owner the list was sent to
        std::deque<std::uint64_t> order;
        std::unordered_set<std::uint64_t> ids;
    };

    struct Presence {
        bool online = false;
        bool busy = false;
    };
    // Signed in here, or else on another node.
    Presence presence(std::uint64_t account);
    // To the friends here who see the account: its presence, or only free or busy.
    void tell_viewers(std::uint64_t account, Presence p, bool only_free);
    void tell(Session& viewer, std::vector<OutMessage> out);

    // A viewer on another node is told there, unless the message came from there.
    void refresh_presence(std::uint64_t viewer, std::uint64_t subject, bool forward = true);
    void refresh_entry(Session& viewer, std::uint64_t subject);
    // False when the viewer is signed in on no other node.
    bool forward(std::uint64_t viewer, std::uint64_t subject, const char* kind);
    void refresh_pair(std::uint64_t a, std::uint64_t b);
    // Sends the session's waiting entries while there is room; true when none is left.
    bool send_waiting(Session& s, Waiting& w);
    void send_entry(Session& viewer, std::uint64_t subject);
    // The viewer's list entry for the subject has not gone out yet.
    bool entry_waits(const Session& viewer, std::uint64_t subject) const;

    std::size_t room_;  // how full the resend list may get with the list
    std::unordered_map<SessionKey, Waiting> waiting_;

    Sessions& sessions_;
    Storage& storage_;
    Friends& friends_;
    AccountDirectory& directory_;
    Shards& shards_;
    Forward forward_;
};

}  // namespace pig::server
