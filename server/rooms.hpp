// Where players meet before a match: the Scatto room, private invitations by code
// ("CREATE:code", "ADD:code", "CANCELL") and invitations to play between friends, which reach an
// offline friend as a push notification (and, with a broker, an online one too, for a screen that
// does not read the server). Lobby keeps the waiting; this part answers the players
// and starts the matches.
//
// With a bus, codes go by the cluster's pairer (cluster_play.hpp), and a friend signed in on
// another node is invited there: its node sends the 1,22 (invite.ask) and passes the answer back
// to the inviter's node (invite.answer), which checks it as for a friend here and starts the
// match with the friend's seat remote. What the inviter's node answers the friend goes back as a
// text (invite.tell).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "cluster_play.hpp"
#include "friends.hpp"
#include "lobby.hpp"
#include "matches.hpp"
#include "push.hpp"
#include "sessions.hpp"
#include "storage.hpp"

namespace pig::server {

class Rooms {
  public:
    // `push` may be null: no broker, notifications are only stored.
    Rooms(const ServerConfig& config, Sessions& sessions, Storage& storage, Friends& friends,
          Lobby& lobby, Matches& matches, PushSender* push)
        : config_(config),
          sessions_(sessions),
          storage_(storage),
          friends_(friends),
          lobby_(lobby),
          matches_(matches),
          push_(push) {}

    // With a bus: waiting players are paired over the cluster too.
    void set_cluster(ClusterPlay* cluster) { cluster_ = cluster; }
    // A message from another node (invite.*); throws on one that does not parse.
    void cluster_message(const std::string& kind, const std::string& data);

    void enter_scatto(Session& s);
    void leave_scatto(Session& s);
    // The text of an invitation request (1,32).
    void invitation(Session& s, const std::string& text);
    void invite_friend(Session& s, std::uint64_t friend_id, const std::string& dato);
    void answer_friend(Session& s, std::uint64_t inviter, const std::string& dato, bool ok,
                       const std::string& token);
    // Out of every room and code, and out of the match being played.
    void leave_everything(Session& s);

  private:
    // A push notification of the invitation, stored until it is sent.
    void store_invitation(std::uint64_t from, std::uint64_t to, const std::string& dato,
                          const std::string& token);
    void on_invite_ask(const std::string& data);
    void on_invite_away(const std::string& data);
    void on_invite_answer(const std::string& data);

    const ServerConfig& config_;
    Sessions& sessions_;
    Storage& storage_;
    Friends& friends_;
    Lobby& lobby_;
    Matches& matches_;
    PushSender* push_;
    ClusterPlay* cluster_ = nullptr;
    // Invitations of another node handed to a friend here: token -> (that node, expiry).
    std::map<std::string, std::pair<std::string, Lobby::Clock::time_point>> delivered_;
};

}  // namespace pig::server
