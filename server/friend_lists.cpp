/*
 * Friendship rows, presence and directory entries become messages to the sessions whose lists show
 * them. News about one account fans out through tell_viewers() to the viewers signed in here,
 * while a change between two players goes viewer by viewer and is forwarded when the viewer sits
 * on another node, where cluster_message() runs the same refresh. The state these paths share is
 * waiting_: send_list() fills it, pace() drains it, and the other paths ask entry_waits() first,
 * so that presence news does not arrive ahead of the entry it belongs to. Announcements tell the
 * local viewers, then update the directory, then hand the news to it for the other nodes.
 */
#include "friend_lists.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "names.hpp"

namespace pig::server {

FriendLists::FriendLists(std::size_t resend_list, Sessions& sessions, Storage& storage,
                         Friends& friends, AccountDirectory& directory, Shards& shards)
    : sessions_(sessions),
      storage_(storage),
      friends_(friends),
      directory_(directory),
      shards_(shards) {
    // A quarter is left for what else the session is sent meanwhile (presence, counts, matches).
    const std::size_t margin = std::max<std::size_t>(resend_list / 4, 8);
    // With 4096 the margin is 1024 and the list may fill 3072 places; with 20 the margin is 8 and
    // it gets 12. At 8 or below nothing would be left, so the room is 1 and the list still moves
    // one entry at a time instead of stalling.
    room_ = resend_list > margin ? resend_list - margin : 1;
}

void FriendLists::send_list(Session& s) {
    Waiting w;
    w.account = s.account;
    for (const auto& row : storage_.friends_of(s.account)) {
        if (row.state == FriendState::rifiutato) continue;
        // Only ids are queued; `ids` mirrors `order` so that entry_waits() need not search the
        // queue.
        w.order.push_back(row.id);
        w.ids.insert(row.id);
    }
    if (send_waiting(s, w)) {
        // A leftover queue from an earlier list under the same key must go too, or pace() would
        // send its entries again.
        waiting_.erase(s.key);
    } else {
        waiting_[s.key] = std::move(w);
    }
}

void FriendLists::pace() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        Session* s = sessions_.find(it->first);
        // The queue outlives the moment it was made: the session may have ended or now belong to
        // another account, and that account must not receive the first one's friends.
        const bool current =
            s && s->signed_in && s->who == Who::account && s->account == it->second.account;
        // The test for `current` comes first because `s` may be null. Erasing yields the next
        // iterator, so the loop neither skips a queue nor uses a dead one.
        it = !current || send_waiting(*s, it->second) ? waiting_.erase(it) : std::next(it);
    }
}

bool FriendLists::send_waiting(Session& s, Waiting& w) {
    // The fill level is read again for every entry, since each one sent takes a place. An entry
    // that turns out to have nothing to send takes none, and the loop simply goes on.
    while (!w.order.empty() && s.seq.resend_list().size() < room_) {
        const auto id = w.order.front();
        w.order.pop_front();
        w.ids.erase(id);
        send_entry(s, id);
    }
    return w.order.empty();
}

// Row and account are read afresh, because an entry may have waited while the friendship was
// declined or the account deleted; then nothing is sent. A player who is online but hidden from
// the viewer goes out as offline and not free, so the entry does not give the presence away.
void FriendLists::send_entry(Session& viewer, std::uint64_t subject) {
    const auto state = storage_.friendship(viewer.account, subject);
    const auto account = storage_.account(subject);
    if (!state || *state == FriendState::rifiutato || !account) return;
    const Presence p = presence(subject);
    const bool visible = p.online && friends_.sees_presence(viewer.account, subject);
    sessions_.send(viewer,
                   msg::friend_entry(subject, account->name, visible, *state, visible && !p.busy));
}

bool FriendLists::entry_waits(const Session& viewer, std::uint64_t subject) const {
    const auto it = waiting_.find(viewer.key);
    return it != waiting_.end() && it->second.ids.count(subject) != 0;
}

bool FriendLists::forward(std::uint64_t viewer, std::uint64_t subject, const char* kind) {
    // Without a bus no forward function is set and the directory is not asked. Viewer 3 and
    // subject 7 travel as {"s":7,"v":3}.
    const auto* r = forward_ ? directory_.remote(viewer) : nullptr;
    if (!r) return false;
    forward_(r->node, kind, nlohmann::json{{"v", viewer}, {"s", subject}}.dump());
    return true;
}

void FriendLists::cluster_message(const std::string& kind, const std::string& data) {
    const auto j = nlohmann::json::parse(data);
    const auto viewer = j.at("v").get<std::uint64_t>();
    const auto subject = j.at("s").get<std::uint64_t>();
    if (kind == "friend.pair") {
        // A viewer who has signed out here by the time the message arrives gets nothing; the list
        // is read anew at the next sign-in.
        if (Session* v = sessions_.online(viewer)) refresh_entry(*v, subject);
    } else if (kind == "friend.presence") {
        // Passing false keeps two nodes with differing directories from sending the same message
        // back and forth.
        refresh_presence(viewer, subject, false);
    }
}

void FriendLists::refresh_presence(std::uint64_t viewer, std::uint64_t subject, bool forward) {
    Session* v = sessions_.online(viewer);
    // This must come before the next test, which returns for a viewer who is not here. The
    // parameter hides the method of the same name, hence `this->`.
    if (!v && forward) this->forward(viewer, subject, "friend.presence");
    // A player who declined the subject hears nothing of it.
    if (!v || entry_waits(*v, subject) || !friends_.listed(viewer, subject)) return;
    const Presence p = presence(subject);
    if (p.online && friends_.sees_presence(viewer, subject)) {
        sessions_.send(*v, msg::friend_online(subject));
        sessions_.send(*v, p.busy ? msg::friend_busy(subject) : msg::friend_free(subject));
    } else {
        // Hidden and offline look the same to the viewer, so a friend who switches the viewer off
        // appears to leave.
        sessions_.send(*v, msg::friend_offline(subject));
    }
}

void FriendLists::refresh_pair(std::uint64_t a, std::uint64_t b) {
    // A new entry is added by the client; for a known one it keeps its record, and the
    // presence messages after it bring that record up to date.
    for (auto [viewer, subject] : {std::pair{a, b}, std::pair{b, a}}) {
        if (Session* v = sessions_.online(viewer)) {
            refresh_entry(*v, subject);
        } else {
            forward(viewer, subject, "friend.pair");
        }
    }
}

void FriendLists::refresh_entry(Session& v, std::uint64_t subject) {
    // An entry still in the queue reads the new state when its turn comes, so sending it now would
    // only duplicate it.
    if (entry_waits(v, subject) || !friends_.listed(v.account, subject)) return;
    send_entry(v, subject);
    refresh_presence(v.account, subject, false);
}

FriendLists::Presence FriendLists::presence(std::uint64_t account) {
    if (Session* s = sessions_.online(account)) return {true, s->match != 0};
    if (const auto* r = directory_.remote(account)) return {true, r->busy};
    return {};
}

// A full update for a player in a match sends online, then busy; with `only_free` it sends busy
// alone. Offline together with `only_free` leaves `out` empty and the viewer hears nothing.
void FriendLists::tell_viewers(std::uint64_t account, Presence p, bool only_free) {
    for (const auto viewer : storage_.listed_by(account)) {
        Session* v = sessions_.online(viewer);
        if (!v || entry_waits(*v, account) || !friends_.sees_presence(viewer, account)) continue;
        std::vector<OutMessage> out;
        if (p.online) {
            if (!only_free) out.push_back(msg::friend_online(account));
            out.push_back(p.busy ? msg::friend_busy(account) : msg::friend_free(account));
        } else if (!only_free) {
            out.push_back(msg::friend_offline(account));
        }
        tell(*v, std::move(out));
    }
}

void FriendLists::tell(Session& viewer, std::vector<OutMessage> out) {
    // Under one shard's lock: news of another node.
    if (Shards::must_post(viewer.shard)) {
        shards_.post(viewer.shard,
                     [this, key = viewer.key, account = viewer.account, out = std::move(out)] {
                         // The session is looked up by key because it may end before this work
                         // runs, and the account is compared because the session may have changed
                         // hands by then.
                         Session* v = sessions_.find(key);
                         if (!v || !v->signed_in || v->account != account) return;
                         for (const auto& m : out) sessions_.send(*v, m);
                     });
        return;
    }
    for (const auto& m : out) sessions_.send(viewer, m);
}

void FriendLists::announce_presence(Session& s, bool online) {
    const bool busy = s.match != 0;
    tell_viewers(s.account, {online, busy}, false);
    // An offline player is passed as no value at all, which differs from false, the value for
    // online and free.
    directory_.set_local(s.account, online ? std::optional<bool>(busy) : std::nullopt);
    AccountNews n;
    n.kind = online ? AccountNews::Kind::online : AccountNews::Kind::offline;
    n.account = s.account;
    n.stamp = directory_.claim_of(s.account).value_or(0);
    n.busy = busy;
    directory_.say(std::move(n));
}

void FriendLists::announce_free(Session& s, bool free) {
    if (s.who != Who::account || !s.signed_in) return;
    // The state comes from the caller's argument, not from s.match as in announce_presence(), so
    // the news does not depend on whether the match field has been updated yet.
    tell_viewers(s.account, {true, !free}, true);
    directory_.set_local(s.account, !free);
    AccountNews n;
    n.kind = free ? AccountNews::Kind::free : AccountNews::Kind::busy;
    n.account = s.account;
    directory_.say(std::move(n));
}

void FriendLists::remote_changed(std::uint64_t account, bool only_free) {
    // A player signed in here shows what this node knows first hand.
    if (sessions_.online(account)) return;
    tell_viewers(account, presence(account), only_free);
}

void FriendLists::request_by_name(Session& s, const std::string& raw) {
    if (!sessions_.require_account(s)) return;
    const auto name = clean_name(raw);
    const auto other = name ? storage_.account_by_name_key(name_key(*name)) : std::nullopt;
    if (!other) {
        sessions_.tell(s, "No player is called " + (name ? *name : std::string("that")) + ".");
        return;
    }
    // Any other outcome refreshes both lists, even an unchanged friendship; only a request to
    // oneself ends here.
    if (friends_.request(s.account, other->id) == Friends::Request::self) return;
    refresh_pair(s.account, other->id);
}

void FriendLists::request_by_link(Session& s, std::uint64_t owner, std::uint64_t code) {
    if (!sessions_.require_account(s)) return;
    switch (friends_.link(s.account, owner, code)) {
        case Friends::Link::mutual:
        // A block is handled like a success: the opener gets the usual refresh and no word about
        // the block.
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
    // Nothing is sent when the change was refused or the row already had this state.
    if (!before || static_cast<std::uint8_t>(*before) == state) return;
    refresh_presence(other, s.account);  // what the friend may see of us has changed
}

}  // namespace pig::server
