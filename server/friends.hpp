// The friendship state machine. Each direction is a row: the owner's view of the other.
//
//   A asks B (by name):      A->B attivo, B->A n_a      (B sees an unanswered request)
//   B accepts (state 3):     B->A attivo                (mutual: presence, invitations)
//   B blocks (state 2):      B->A bloccato              (A learns nothing more of B)
//   A opens B's link:        both attivo at once (the link is B's consent), unless B blocked A
//   B asks A back while A's request waits: the same as accepting it.
//   B switches off A's unanswered request: B->A rifiutato (declined: gone from B's list, and
//                            A's later requests reach B no more; B may still ask A or accept)
//
// X is told Y's presence when X lists Y and Y's row for X is attivo; X may invite Y when both
// rows are attivo.
#pragma once

#include <cstdint>
#include <optional>

#include "storage.hpp"

namespace pig::server {

class Friends {
  public:
    explicit Friends(Storage& storage) : storage_(storage) {}

    enum class Request {
        requested,  // a new request now waits for the other player
        mutual,     // the friendship is active both ways
        unchanged,  // it already was (or the other side keeps a block)
        self,
    };
    Request request(std::uint64_t from, std::uint64_t to);

    enum class Link { mutual, blocked, bad_code, self, unknown };
    Link link(std::uint64_t opener, std::uint64_t owner, std::uint64_t link_code);

    // The owner switches a friend on (attivo) or off (bloccato); off on an unanswered request
    // declines it. Nothing when the owner has no row for that friend or the state is not one a
    // player can choose. Returns the state the owner's row had before.
    std::optional<FriendState> change(std::uint64_t owner, std::uint64_t other, FriendState state);

    bool sees_presence(std::uint64_t viewer, std::uint64_t subject);
    // Whether the owner's list shows the other (a row that is not a declined request).
    bool listed(std::uint64_t owner, std::uint64_t other);
    bool may_invite(std::uint64_t from, std::uint64_t to);

  private:
    Storage& storage_;
};

}  // namespace pig::server
