#include "friend_lists.hpp"

#include "names.hpp"

namespace pig::server {

void FriendLists::send_list(Session& s) {
    for (const auto& row : storage_.friends_of(s.account)) {
        Session* f = sessions_.online(row.id);
        const bool visible = f && friends_.sees_presence(s.account, row.id);
        sessions_.send(
            s, msg::friend_entry(row.id, row.name, visible, row.state, visible && f->match == 0));
    }
}

void FriendLists::refresh_presence(std::uint64_t viewer, std::uint64_t subject) {
    Session* v = sessions_.online(viewer);
    if (!v) return;
    Session* subj = sessions_.online(subject);
    if (subj && friends_.sees_presence(viewer, subject)) {
        sessions_.send(*v, msg::friend_online(subject));
        sessions_.send(*v, subj->match ? msg::friend_busy(subject) : msg::friend_free(subject));
    } else {
        sessions_.send(*v, msg::friend_offline(subject));
    }
}

void FriendLists::refresh_pair(std::uint64_t a, std::uint64_t b) {
    // A new entry is added by the client; for a known one it keeps its record, and the
    // presence messages after it bring that record up to date.
    for (auto [viewer, subject] : {std::pair{a, b}, std::pair{b, a}}) {
        Session* v = sessions_.online(viewer);
        if (!v) continue;
        const auto state = storage_.friendship(viewer, subject);
        const auto account = storage_.account(subject);
        if (!state || !account) continue;
        Session* subj = sessions_.online(subject);
        const bool visible = subj && friends_.sees_presence(viewer, subject);
        sessions_.send(*v, msg::friend_entry(subject, account->name, visible, *state,
                                             visible && subj->match == 0));
        refresh_presence(viewer, subject);
    }
}

void FriendLists::announce_presence(Session& s, bool online) {
    for (const auto viewer : storage_.listed_by(s.account)) {
        Session* v = sessions_.online(viewer);
        if (!v || !friends_.sees_presence(viewer, s.account)) continue;
        if (online) {
            sessions_.send(*v, msg::friend_online(s.account));
            sessions_.send(*v, s.match ? msg::friend_busy(s.account) : msg::friend_free(s.account));
        } else {
            sessions_.send(*v, msg::friend_offline(s.account));
        }
    }
}

void FriendLists::announce_free(Session& s, bool free) {
    if (s.who != Who::account || !s.signed_in) return;
    for (const auto viewer : storage_.listed_by(s.account)) {
        Session* v = sessions_.online(viewer);
        if (!v || !friends_.sees_presence(viewer, s.account)) continue;
        sessions_.send(*v, free ? msg::friend_free(s.account) : msg::friend_busy(s.account));
    }
}

void FriendLists::request_by_name(Session& s, const std::string& raw) {
    if (!sessions_.require_account(s)) return;
    const auto name = clean_name(raw);
    const auto other = name ? storage_.account_by_name_key(name_key(*name)) : std::nullopt;
    if (!other) {
        sessions_.tell(s, "No player is called " + (name ? *name : std::string("that")) + ".");
        return;
    }
    if (friends_.request(s.account, other->id) == Friends::Request::self) return;
    refresh_pair(s.account, other->id);
}

void FriendLists::request_by_link(Session& s, std::uint64_t owner, std::uint64_t code) {
    if (!sessions_.require_account(s)) return;
    switch (friends_.link(s.account, owner, code)) {
        case Friends::Link::mutual:
        case Friends::Link::blocked:
            refresh_pair(s.account, owner);
            return;
        case Friends::Link::bad_code:
        case Friends::Link::unknown:
            sessions_.tell(s, "This friend link is not valid.");
            return;
        case Friends::Link::self:
            return;
    }
}

void FriendLists::change(Session& s, std::uint64_t other, std::uint8_t state) {
    if (!sessions_.require_account(s)) return;
    const auto before = friends_.change(s.account, other, static_cast<FriendState>(state));
    if (!before || static_cast<std::uint8_t>(*before) == state) return;
    refresh_presence(other, s.account);  // what the friend may see of us has changed
}

}  // namespace pig::server
