// Sections: the Scatto room and invitations by code; invitations between friends; leaving.
#include "rooms.hpp"

#include <nlohmann/json.hpp>

#include "names.hpp"
#include "protocol/catalogue.hpp"

namespace pig::server {

namespace {

std::string shown_name(const std::string& name) {
    return name.empty() ? "(no name)" : name;
}

}  // namespace

// ---- the Scatto room and invitations by code

void Rooms::enter_scatto(Session& s) {
    if (!sessions_.require_signed_in(s)) return;
    if (s.match) {
        sessions_.tell(s, "You are already playing a match.");
        return;
    }
    lobby_.cancel_code(s.key);
    const bool was_waiting = lobby_.in_scatto(s.key);
    if (const auto partner = lobby_.enter_scatto(s.key)) {
        matches_.start({*partner, s.key});
        return;
    }
    if (cluster_ && !was_waiting && lobby_.in_scatto(s.key)) {
        cluster_->waiting(s);  // the pairer may find a player on another node
    }
    if (push_ && lobby_.in_scatto(s.key) && lobby_.scatto_count() == 1) {
        push_->announce_match_available();  // someone waits alone: others may come and play
    }
}

void Rooms::leave_scatto(Session& s) {
    lobby_.leave_scatto(s.key);
}

void Rooms::invitation(Session& s, const std::string& text) {
    if (text == pig::protocol::kAbbandonaInvito) {
        lobby_.cancel_code(s.key);
        return;
    }
    const bool create = text.rfind("CREATE:", 0) == 0;
    const bool add = text.rfind("ADD:", 0) == 0;
    if (!create && !add) return;
    if (!sessions_.require_signed_in(s)) return;
    if (s.match) {
        sessions_.tell(s, "You are already playing a match.");
        return;
    }
    const auto code = clean_name(std::string_view(text).substr(create ? 7 : 4));
    if (!code) {
        sessions_.tell(s, "An invitation code has 1 to 20 characters and no control characters.");
        return;
    }
    const auto key = name_key(*code);
    if (create) {
        if (lobby_.create_code(s.key, key, *code) == Lobby::Create::in_use) {
            sessions_.tell(s, "The code " + *code + " is already in use: choose another one.");
            return;
        }
        lobby_.leave_scatto(s.key);
        sessions_.send(s, msg::invitation_code(*code));
        return;
    }
    SessionKey creator = 0;
    switch (lobby_.join_code(s.key, key, &creator)) {
        case Lobby::Join::joined:
            lobby_.forget(s.key);
            sessions_.send(s, msg::invitation_code(*code));
            matches_.start({creator, s.key});
            return;
        case Lobby::Join::not_found:
            sessions_.tell(s, "No invitation is waiting with the code " + *code + ".");
            return;
        case Lobby::Join::own:
            sessions_.tell(s, "This is your own invitation: give the code to a friend.");
            return;
    }
}

// ---- invitations between friends

void Rooms::store_invitation(std::uint64_t from, std::uint64_t to, const std::string& dato,
                             const std::string& token) {
    const nlohmann::json data = {{"sender", "gioco_base"},
                                 {"gioco_base_cmd", "giocare_con"},
                                 {"gioco_base_id", std::to_string(from)},
                                 {"gioco_base_dato", dato},
                                 {"gioco_base_connessione", token}};
    storage_.add_push(to, data.dump(), unix_now());
    if (push_) push_->flush();
}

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
    Lobby::FriendInvitation inv{s.account, friend_id, dato,
                                Lobby::Clock::now() + config_.invitation_lifetime};
    if (Session* f = sessions_.online(friend_id)) {
        if (f->match) {
            sessions_.tell(s, shown_name(account->name) + " is playing a match now.");
            return;
        }
        const auto token = lobby_.invite(inv);
        sessions_.send(*f, msg::play_request(s.account, dato, token));
        // The friend may be on a screen that does not read the server: the push carries the
        // same invitation.
        if (push_) store_invitation(s.account, friend_id, dato, token);
        return;
    }
    store_invitation(s.account, friend_id, dato, lobby_.invite(inv));
    sessions_.tell(s, shown_name(account->name) + " is not online: a notification has been sent.");
}

void Rooms::answer_friend(Session& s, std::uint64_t inviter, const std::string& dato, bool ok,
                          const std::string& token) {
    if (!sessions_.require_account(s)) return;
    const auto inv = lobby_.answer(token, inviter, s.account, Lobby::Clock::now());
    if (!inv || inv->dato != dato) {
        sessions_.tell(s, "This invitation is no longer valid.");
        return;
    }
    Session* other = sessions_.online(inviter);
    if (!ok) {
        if (other) sessions_.send(*other, msg::friend_answered(s.account, false));
        return;
    }
    if (!other || other->match) {
        sessions_.tell(s, "Your friend is no longer available.");
        return;
    }
    if (s.match) {
        sessions_.tell(s, "You are already playing a match.");
        return;
    }
    sessions_.send(*other, msg::friend_answered(s.account, true));
    matches_.start({other->key, s.key});
}

// ---- leaving

void Rooms::leave_everything(Session& s) {
    lobby_.forget(s.key);
    if (s.match) {
        matches_.leave(s);
        s.match = 0;
    }
}

}  // namespace pig::server
