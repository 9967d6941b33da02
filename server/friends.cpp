/*
 * Applies the friendship rules to pairs of directed rows in storage and holds no state of its own.
 * The changing methods read the rows they depend on, write what the rules allow and return a
 * result from which the caller decides whom to tell. The queries combine the two directions of a
 * pair, so one write can alter what both players see.
 */
#include "friends.hpp"

namespace pig::server {

Friends::Request Friends::request(std::uint64_t from, std::uint64_t to) {
    if (from == to) return Request::self;
    const auto mine = storage_.friendship(from, to);
    const auto theirs = storage_.friendship(to, from);
    if (mine == FriendState::attivo) return Request::unchanged;
    // Asking also turns the asker's own bloccato, n_a or rifiutato row to attivo, so it doubles as
    // unblocking or accepting.
    storage_.set_friendship(from, to, FriendState::attivo);
    if (!theirs) {
        storage_.set_friendship(to, from, FriendState::n_a);
        return Request::requested;
    }
    if (*theirs == FriendState::attivo) return Request::mutual;
    // A declined request is not asked again.
    return *theirs == FriendState::n_a ? Request::requested : Request::unchanged;
}

Friends::Link Friends::link(std::uint64_t opener, std::uint64_t owner, std::uint64_t link_code) {
    if (opener == owner) return Link::self;
    const auto account = storage_.account(owner);
    if (!account) return Link::unknown;
    if (account->link_code != link_code) return Link::bad_code;
    // Written before the owner's block is looked at, so a blocked opener lists the owner all the
    // same.
    storage_.set_friendship(opener, owner, FriendState::attivo);
    if (storage_.friendship(owner, opener) == FriendState::bloccato) return Link::blocked;
    storage_.set_friendship(owner, opener, FriendState::attivo);
    return Link::mutual;
}

std::optional<FriendState> Friends::change(std::uint64_t owner, std::uint64_t other,
                                           FriendState state) {
    // The value may come straight from a client's byte, so n_a, rifiutato and undefined numbers
    // stop here.
    if (state != FriendState::attivo && state != FriendState::bloccato) return std::nullopt;
    const auto before = storage_.friendship(owner, other);
    if (!before) return std::nullopt;
    if (*before == FriendState::n_a && state == FriendState::bloccato) {
        storage_.set_friendship(owner, other, FriendState::rifiutato);
        return before;
    }
    // Once declined, only accepting changes the row (the client still shows it until the list
    // is sent again).
    if (*before == FriendState::rifiutato && state != FriendState::attivo) return std::nullopt;
    if (*before != state) storage_.set_friendship(owner, other, state);
    return before;
}

bool Friends::listed(std::uint64_t owner, std::uint64_t other) {
    const auto mine = storage_.friendship(owner, other);
    return mine && *mine != FriendState::rifiutato;
}

bool Friends::sees_presence(std::uint64_t viewer, std::uint64_t subject) {
    // After A asks B, A's row is attivo and B's is n_a: B already sees A's presence, while A does
    // not see B's.
    return listed(viewer, subject) && storage_.friendship(subject, viewer) == FriendState::attivo;
}

bool Friends::may_invite(std::uint64_t from, std::uint64_t to) {
    return storage_.friendship(from, to) == FriendState::attivo &&
           storage_.friendship(to, from) == FriendState::attivo;
}

}  // namespace pig::server
