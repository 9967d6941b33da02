// Every friends list as its owner sees it: the entries sent at sign-in, who is online and who is
// free to play as that changes, friend requests by name and by link, and switching a friend on
// or off. The friendship rules are Friends'; this part tells the players what follows from them.
#pragma once

#include <cstdint>
#include <string>

#include "friends.hpp"
#include "sessions.hpp"
#include "storage.hpp"

namespace pig::server {

class FriendLists {
  public:
    FriendLists(Sessions& sessions, Storage& storage, Friends& friends)
        : sessions_(sessions), storage_(storage), friends_(friends) {}

    void send_list(Session& s);
    // To the friends who see the player: online (then free or busy) or offline.
    void announce_presence(Session& s, bool online);
    // To the friends who see a signed-in account: free to play or busy.
    void announce_free(Session& s, bool free);

    void request_by_name(Session& s, const std::string& name);
    void request_by_link(Session& s, std::uint64_t owner, std::uint64_t code);
    void change(Session& s, std::uint64_t other, std::uint8_t state);

  private:
    void refresh_presence(std::uint64_t viewer, std::uint64_t subject);
    void refresh_pair(std::uint64_t a, std::uint64_t b);

    Sessions& sessions_;
    Storage& storage_;
    Friends& friends_;
};

}  // namespace pig::server
