// Sections: the Scatto room and invitations by code; invitations between friends; friends on
// other nodes; leaving.
#include "rooms.hpp"

#include <nlohmann/json.hpp>

#include "names.hpp"
#include "protocol/catalogue.hpp"

namespace pig::server {

namespace {

// Keeps the texts about a friend readable when the account has an empty name.
std::string shown_name(const std::string& name) {
    return name.empty() ? "(no name)" : name;
}

}  // namespace

// ---- the Scatto room and invitations by code

void Rooms::enter_scatto(Session& s) {
    if (!sessions_.require_signed_in(s)) return;
    if (s.match) {
        sessions_.tell(s, room_text::kPlaying);
        return;
    }
    // A code the player was waiting behind is given up first, so that they do not wait in the room
    // and for a code at once.
    lobby_.cancel_code(s.key);
    // Read before entering: afterwards in_scatto() can no longer tell a newcomer from a player who
    // was there already, and a repeated request would be reported to the cluster again.
    const bool was_waiting = lobby_.in_scatto(s.key);
    // A partner found here settles it: the match starts at once, and neither the cluster nor the
    // push broker hears of this player.
    if (const auto partner = lobby_.enter_scatto(s.key)) {
        matches_.start({*partner, s.key});
        return;
    }
    if (cluster_ && !was_waiting && lobby_.in_scatto(s.key)) {
        cluster_->waiting(s);  // the pairer may find a player on another node
    }
    // A count of 1 means that this player is the only one in the room. was_waiting is not looked
    // at, so a repeated request announces again; the sender's own interval limits that.
    if (push_ && lobby_.in_scatto(s.key) && lobby_.scatto_count() == 1) {
        push_->announce_match_available();  // someone waits alone: others may come and play
    }
}

void Rooms::leave_scatto(Session& s) {
    lobby_.leave_scatto(s.key);
}

// Cancelling comes before the sign-in and match checks, so it works in any state. A text that is
// neither the cancel word nor starts with one of the two prefixes is dropped without an answer.
void Rooms::invitation(Session& s, const std::string& text) {
    if (text == pig::protocol::kAbbandonaInvito) {
        lobby_.cancel_code(s.key);
        if (cluster_) cluster_->forget_pending(s.key);
        return;
    }
    // rfind with position 0 can match at the very start only, which makes it a prefix test:
    // "xADD:a" does not pass.
    const bool create = text.rfind("CREATE:", 0) == 0;
    const bool add = text.rfind("ADD:", 0) == 0;
    if (!create && !add) return;
    if (!sessions_.require_signed_in(s)) return;
    if (s.match) {
        sessions_.tell(s, room_text::kPlaying);
        return;
    }
    // 7 and 4 are the lengths of "CREATE:" and "ADD:", so "ADD:rosa" leaves "rosa".
    const auto code = clean_name(std::string_view(text).substr(create ? 7 : 4));
    if (!code) {
        sessions_.tell(s, "An invitation code has 1 to 20 characters and no control characters.");
        return;
    }
    // The key is what codes are looked up by; the cleaned text is what the players are shown.
    const auto key = name_key(*code);
    // Decides who answers: with a cluster, both commands go to the pairer when nobody here holds
    // the code, and a code held here is handled by the local lobby.
    const auto holder = lobby_.holder(key);
    if (create) {
        // The pairer answers for a code nobody here holds: it may be held on another node.
        if (cluster_ && !holder) {
            cluster_->create_code(s, key, *code);
            return;
        }
        if (lobby_.create_code(s.key, key, *code) == Lobby::Create::in_use) {
            sessions_.tell(s, room_text::code_in_use(*code));
            return;
        }
        // Left only once the code exists, so that a player whose code was refused keeps their
        // place in the room.
        lobby_.leave_scatto(s.key);
        sessions_.send(s, msg::invitation_code(*code));
        return;
    }
    if (cluster_ && !holder) {
        cluster_->add_code(s, key, *code);
        return;
    }
    SessionKey creator = 0;
    switch (lobby_.join_code(s.key, key, &creator)) {
        case Lobby::Join::joined:
            // The joiner's own waiting is cleared before the match starts, so that nobody else can
            // be paired with them meanwhile. The code's creator is passed first, as the waiting
            // partner is in enter_scatto().
            lobby_.forget(s.key);
            sessions_.send(s, msg::invitation_code(*code));
            matches_.start({creator, s.key});
            return;
        case Lobby::Join::not_found:
            sessions_.tell(s, room_text::no_code(*code));
            return;
        case Lobby::Join::own:
            sessions_.tell(s, room_text::kOwnCode);
            return;
    }
}

// ---- invitations between friends

void Rooms::store_invitation(std::uint64_t from, std::uint64_t to, const std::string& dato,
                             const std::string& token) {
    // The inviter's id travels as text, 42 as "42", unlike the numeric ids in the messages between
    // nodes.
    const nlohmann::json data = {{"sender", "gioco_base"},
                                 {"gioco_base_cmd", "giocare_con"},
                                 {"gioco_base_id", std::to_string(from)},
                                 {"gioco_base_dato", dato},
                                 {"gioco_base_connessione", token}};
    // The row is stored before the flush, because flush() publishes what is in storage. With no
    // broker it simply stays there.
    storage_.add_push(to, data.dump(), unix_now());
    if (push_) push_->flush();
}

// Tries three places in turn: a session on this node, one on another node, and at last a stored
// notification. A player inviting themselves or sending too long a dato gets no answer.
void Rooms::invite_friend(Session& s, std::uint64_t friend_id, const std::string& dato) {
    if (!sessions_.require_account(s) || friend_id == s.account || dato.size() > kMaxShortText) {
        return;
    }
    if (!friends_.may_invite(s.account, friend_id)) {
        sessions_.tell(
            s, "You can invite a friend only when you both have the friendship switched on.");
        return;
    }
    const auto account = storage_.account(friend_id);
    if (!account) return;
    // The expiry is fixed here, before it is known which way the invitation will travel. The token
    // that invite() returns is what the answer must bring back.
    Lobby::FriendInvitation inv{s.account, friend_id, dato,
                                Lobby::Clock::now() + config_.invitation_lifetime};
    if (Session* f = sessions_.online(friend_id)) {
        if (f->match) {
            sessions_.tell(s, shown_name(account->name) + " is playing a match now.");
            return;
        }
        // Made only after the busy check, so that a refused invitation leaves nothing in the
        // lobby.
        const auto token = lobby_.invite(inv);
        sessions_.send(*f, msg::play_request(s.account, dato, token));
        // The friend may be on a screen that does not read the server: the push carries the
        // same invitation.
        if (push_) store_invitation(s.account, friend_id, dato, token);
        return;
    }
    // Without a cluster the pointer is null and the friend is treated as offline.
    if (const auto* r = cluster_ ? cluster_->elsewhere(friend_id) : nullptr) {
        if (r->busy) {
            sessions_.tell(s, shown_name(account->name) + " is playing a match now.");
            return;
        }
        // The invitation is kept in this node's lobby although the friend is elsewhere: "o" names
        // this node, the answer returns to it as invite.answer, and on_invite_answer() checks the
        // token here.
        const auto token = lobby_.invite(inv);
        cluster_->publish(r->node, "invite.ask",
                          nlohmann::json{{"a", s.account},
                                         {"f", friend_id},
                                         {"d", dato},
                                         {"t", token},
                                         {"o", cluster_->self()}}
                              .dump());
        if (push_) store_invitation(s.account, friend_id, dato, token);
        return;
    }
    // Stored whether or not there is a broker, as the friend has no session that could show the
    // request.
    store_invitation(s.account, friend_id, dato, lobby_.invite(inv));
    sessions_.tell(s, shown_name(account->name) + " is not online: a notification has been sent.");
}

void Rooms::answer_friend(Session& s, std::uint64_t inviter, const std::string& dato, bool ok,
                          const std::string& token) {
    if (!sessions_.require_account(s)) return;
    if (cluster_ && !lobby_.has_invitation(token)) {
        // Another node's invitation: its node checks the answer.
        std::string origin;
        // The entry is used up by the first answer. A token that was not delivered through this
        // node, such as one that came by push, is sent to the node where the inviter is now. If
        // neither gives an origin, the local check below answers.
        if (const auto it = delivered_.find(token); it != delivered_.end()) {
            origin = it->second.first;
            delivered_.erase(it);
        } else if (const auto* r = cluster_->elsewhere(inviter)) {
            origin = r->node;
        }
        if (!origin.empty()) {
            // "n" and "s" let the inviter's node send a text back to this very session. "busy" is
            // this session's state at the moment of answering, which the other node cannot look
            // up.
            cluster_->publish(origin, "invite.answer",
                              nlohmann::json{{"a", inviter},
                                             {"f", s.account},
                                             {"d", dato},
                                             {"ok", ok},
                                             {"t", token},
                                             {"n", cluster_->self()},
                                             {"s", s.key},
                                             {"name", s.name},
                                             {"busy", s.match != 0}}
                                  .dump());
            return;
        }
    }
    const auto inv = lobby_.answer(token, inviter, s.account, Lobby::Clock::now());
    // A valid token is not enough: the dato must also be the one the invitation was made with.
    if (!inv || inv->dato != dato) {
        sessions_.tell(s, room_text::kNoLongerValid);
        return;
    }
    Session* other = sessions_.online(inviter);
    // A refusal is passed on even while the inviter is playing, and is dropped when they are
    // offline.
    if (!ok) {
        if (other) sessions_.send(*other, msg::friend_answered(s.account, false));
        return;
    }
    // The inviter is checked before the friend, so when both are playing the friend reads that the
    // inviter is gone.
    if (!other || other->match) {
        sessions_.tell(s, room_text::kFriendGone);
        return;
    }
    if (s.match) {
        sessions_.tell(s, room_text::kPlaying);
        return;
    }
    sessions_.send(*other, msg::friend_answered(s.account, true));
    matches_.start({other->key, s.key});
}

// ---- friends on other nodes

void Rooms::cluster_message(const std::string& kind, const std::string& data) {
    // Unknown kinds are ignored. Missing fields and wrong types throw from at() and get(), so the
    // caller must be ready to catch.
    if (kind == "invite.ask") return on_invite_ask(data);
    if (kind == "invite.away") return on_invite_away(data);
    if (kind == "invite.answer") return on_invite_answer(data);
    if (kind == "invite.tell") {
        const auto j = nlohmann::json::parse(data);
        // Looked up by session key, not by account: the text is for the session that answered, and
        // is dropped if that has ended.
        if (Session* s = sessions_.find(j.at("s").get<SessionKey>()); s && s->signed_in) {
            sessions_.tell(*s, j.at("x").get<std::string>());
        }
    }
}

void Rooms::on_invite_ask(const std::string& data) {
    const auto j = nlohmann::json::parse(data);
    const auto inviter = j.at("a").get<std::uint64_t>();
    const auto friend_id = j.at("f").get<std::uint64_t>();
    const auto dato = j.at("d").get<std::string>();
    const auto token = j.at("t").get<std::string>();
    const auto origin = j.at("o").get<std::string>();
    Session* f = sessions_.online(friend_id);
    // In the reply "busy" is true for a friend who is here but playing, and false for one with no
    // session here.
    if (!f || f->match) {
        // Gone or busy since the inviter's node looked: it answers as for a friend there.
        cluster_->publish(
            origin, "invite.away",
            nlohmann::json{
                {"a", inviter}, {"f", friend_id}, {"d", dato}, {"t", token}, {"busy", f != nullptr}}
                .dump());
        return;
    }
    const auto now = Lobby::Clock::now();
    // Expired entries are cleared only once the map holds 1024, so this is no hard limit: with
    // 1000 of them expired 24 stay, with none expired the map grows on.
    if (delivered_.size() >= 1024) {
        std::erase_if(delivered_, [&](const auto& d) { return d.second.second <= now; });
    }
    // This expiry runs from the arrival here and serves the clearing above; whether an answer is
    // still in time is decided by the inviter's lobby.
    delivered_[token] = {origin, now + config_.invitation_lifetime};
    sessions_.send(*f, msg::play_request(inviter, dato, token));
}

// Runs on the inviter's node and finishes what invite_friend() began there. The inviter may have
// left meanwhile: the texts are then skipped, but the notification is still stored for the friend.
void Rooms::on_invite_away(const std::string& data) {
    const auto j = nlohmann::json::parse(data);
    const auto inviter = j.at("a").get<std::uint64_t>();
    const auto friend_id = j.at("f").get<std::uint64_t>();
    const auto account = storage_.account(friend_id);
    if (!account) return;
    Session* s = sessions_.online(inviter);
    if (j.at("busy").get<bool>()) {
        if (s) sessions_.tell(*s, shown_name(account->name) + " is playing a match now.");
        return;
    }
    // With a broker the notification was stored as the invitation went out.
    if (!push_) {
        store_invitation(inviter, friend_id, j.at("d").get<std::string>(),
                         j.at("t").get<std::string>());
    }
    if (s) {
        sessions_.tell(*s,
                       shown_name(account->name) + " is not online: a notification has been sent.");
    }
}

void Rooms::on_invite_answer(const std::string& data) {
    const auto j = nlohmann::json::parse(data);
    const auto inviter = j.at("a").get<std::uint64_t>();
    const auto friend_id = j.at("f").get<std::uint64_t>();
    // The friend's place in the match, built from what their node sent, since there is no Session
    // for them here.
    const RemoteSeat seat{j.at("n").get<std::string>(),
                          j.at("s").get<SessionKey>(),
                          j.at("name").get<std::string>(),
                          true,
                          {}};
    const bool ok = j.at("ok").get<bool>();
    const auto tell = [&](const std::string& text) {
        cluster_->publish(seat.node, "invite.tell",
                          nlohmann::json{{"s", seat.key}, {"x", text}}.dump());
    };
    // The same checks, in the same order, as for a friend signed in here.
    const auto inv =
        lobby_.answer(j.at("t").get<std::string>(), inviter, friend_id, Lobby::Clock::now());
    if (!inv || inv->dato != j.at("d").get<std::string>()) return tell(room_text::kNoLongerValid);
    Session* other = sessions_.online(inviter);
    if (!ok) {
        if (other) sessions_.send(*other, msg::friend_answered(friend_id, false));
        return;
    }
    if (!other || other->match) return tell(room_text::kFriendGone);
    // The flag from the friend's node stands in for the s.match test of answer_friend().
    if (j.at("busy").get<bool>()) return tell(room_text::kPlaying);
    sessions_.send(*other, msg::friend_answered(friend_id, true));
    cluster_->expect_match(seat);
    matches_.start_remote(other->key, seat);
}

// ---- leaving

void Rooms::leave_everything(Session& s) {
    // The waiting ends before the match does, so that the player cannot be paired anew while
    // leaving. s.match is cleared after leave(), which still sees it set, and a second call finds
    // no match to leave.
    lobby_.forget(s.key);
    if (s.match) {
        matches_.leave(s);
        s.match = 0;
    }
}

}  // namespace pig::server
