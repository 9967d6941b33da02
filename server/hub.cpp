#include "hub.hpp"

#include <ctime>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "names.hpp"
#include "net/errors.hpp"
#include "net/params.hpp"
#include "protocol/catalogue.hpp"
#include "random.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

struct Hub::MatchRoom {
    MatchRoom(std::uint64_t id, asio::io_context& io) : id(id), timer(io) {}
    std::uint64_t id;
    std::unique_ptr<Match> match;
    std::vector<SessionKey> seats;
    asio::steady_timer timer;
    std::uint64_t armed_serial = 0;
};

namespace {

constexpr std::size_t kMaxShortText = 1024;  // dato, language, channel token, codes

net::Bytes whole(const net::Frame& f) {
    return net::encode_frame(f);
}

std::int64_t unix_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string shown_name(const std::string& name) {
    return name.empty() ? "(no name)" : name;
}

}  // namespace

Hub::Hub(const ServerConfig& config, Storage& storage, asio::io_context& timers)
    : config_(config),
      storage_(storage),
      accounts_(storage, config_),
      friends_(storage),
      io_(timers),
      last_sweep_(Clock::now()) {}

Hub::~Hub() = default;

// ---- frames and sessions

Session* Hub::find(SessionKey key) {
    const auto it = sessions_.find(key);
    return it == sessions_.end() ? nullptr : it->second.get();
}

Session* Hub::session_of(const Link& link) {
    return link.session ? find(link.session) : nullptr;
}

void Hub::on_payload(const std::shared_ptr<Link>& link, net::ByteView payload) {
    Lock lk(mutex_);
    if (stopping_ || payload.empty()) return;
    try {
        net::Payload p;
        try {
            p = net::parse_client_payload(payload);
        } catch (const std::exception& e) {
            // The frame itself was whole, so the stream is still in step. A data message whose
            // number can be read uses up that number, as a message the client's handler cannot
            // understand would: the client's later messages stay in sequence.
            if (payload[0] == net::kind::data && payload.size() >= 5) {
                if (Session* s = session_of(*link)) {
                    std::vector<std::uint32_t> acks;
                    if (s->seq.accept(net::get_le<std::uint32_t>(payload.data() + 1), acks)) {
                        for (auto a : acks) link->send(whole(net::frame_server_ack(a)));
                    }
                }
            }
            log_info("dropped a malformed message from {}: {}", link->address(), e.what());
            settle();
            return;
        }
        switch (p.kind) {
            case net::kind::session_request:
                request_session(link);
                break;
            case net::kind::session_resume:
                resume_session(link, p.connection_id);
                break;
            case net::kind::ack:
                if (Session* s = session_of(*link)) s->seq.acknowledged(p.ack);
                break;
            case net::kind::closing:
                if (link->session) end_session(link->session, "closed by the client");
                link->close(true);
                break;
            case net::kind::data:
                data_message(lk, link, std::move(p.message));
                break;
            default:
                break;  // kinds the client never sends
        }
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

void Hub::on_closed(const std::shared_ptr<Link>& link) {
    Lock lk(mutex_);
    try {
        Session* s = session_of(*link);
        link->session = 0;
        if (s && s->link == link) detach(*s);
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

Session& Hub::create_session(const std::shared_ptr<Link>& link) {
    auto s = std::make_unique<Session>();
    s->key = next_key_++;
    do {
        s->id = random_token128();
    } while (by_id_.count(s->id) != 0);
    s->link = link;
    s->address = link->address();
    link->session = s->key;
    by_id_[s->id] = s->key;
    auto& ref = *s;
    sessions_[s->key] = std::move(s);
    return ref;
}

void Hub::request_session(const std::shared_ptr<Link>& link) {
    if (link->session) end_session(link->session, "replaced by a new session");
    if (sessions_.size() >= config_.limits.max_sessions) {
        log_error("session refused to {}: {} sessions", link->address(), sessions_.size());
        link->send(whole(net::frame_session_reset()));
        link->close(true);
        return;
    }
    Session& s = create_session(link);
    if (config_.verbose) log_info("session {} granted to {}", s.key, link->address());
    link->send(whole(net::frame_session_granted(s.id)));
}

void Hub::resume_session(const std::shared_ptr<Link>& link, const std::string& id) {
    const auto it = by_id_.find(id);
    if (it == by_id_.end()) {
        // Unknown or expired: say so, then start afresh on the same connection.
        if (link->session) end_session(link->session, "replaced by a new session");
        link->send(whole(net::frame_session_reset()));
        if (sessions_.size() >= config_.limits.max_sessions) {
            link->close(true);
            return;
        }
        Session& s = create_session(link);
        link->send(whole(net::frame_session_granted(s.id)));
        return;
    }
    Session& s = *sessions_.at(it->second);
    if (link->session && link->session != s.key) {
        end_session(link->session, "replaced by a resumed session");
    }
    if (s.link && s.link != link) {
        // The client gave up on the old connection before we noticed it had gone.
        s.link->session = 0;
        s.link->close(false);
    }
    s.link = link;
    s.address = link->address();
    link->session = s.key;
    s.grace.reset();
    ++s.detach_serial;
    if (config_.verbose) {
        log_info("session {} resumed from {}, {} messages resent", s.key, link->address(),
                 s.seq.resend_list().size());
    }
    link->send(whole(net::frame_session_granted(s.id)));
    for (const auto& sent : s.seq.resend_list()) link->send(sent.frame);
}

void Hub::data_message(Lock& lk, const std::shared_ptr<Link>& link, net::DataMessage m) {
    Session* s = session_of(*link);
    if (!s) return;  // data before any session: nothing to number it against
    ++messages_in_;
    std::vector<std::uint32_t> acks;
    if (!s->seq.accept(m.number, acks)) return;
    for (auto a : acks) link->send(whole(net::frame_server_ack(a)));
    if (s->suspended) {
        s->deferred.push_back(std::move(m));
        return;
    }
    const SessionKey key = s->key;
    dispatch(*s, m);
    drain(lk, key);
}

void Hub::drain(Lock& lk, SessionKey key) {
    for (;;) {
        if (!off_lock_) {
            Session* s = find(key);
            if (!s || s->suspended || s->deferred.empty()) return;
            const auto m = std::move(s->deferred.front());
            s->deferred.pop_front();
            dispatch(*s, m);
            continue;
        }
        auto work = std::move(off_lock_);
        off_lock_ = nullptr;
        Session* s = find(key);
        if (!s) return;
        s->suspended = true;
        std::function<void()> finish;
        lk.unlock();
        try {
            finish = work();
        } catch (const std::exception& e) {
            log_error("sign-in work failed: {}", e.what());
        }
        lk.lock();
        s = find(key);
        if (!s) return;  // the session ended meanwhile
        s->suspended = false;
        if (finish && !stopping_) {
            try {
                finish();
            } catch (const std::exception& e) {
                log_error("sign-in failed: {}", e.what());
            }
        }
    }
}

void Hub::dispatch(Session& s, const net::DataMessage& m) {
    namespace R = pig::protocol::richiesta;
    if (m.command.size() != 2) return;
    const auto& p = m.params;
    const auto code = m.command[1];
    try {
        if (m.command[0] == 1) {
            switch (code) {
                case R::logout::codice:
                    leave_everything(s);
                    sign_out(s);
                    return;
                case R::vuoi_giocare_con::codice: {
                    const auto [id, dato] = R::vuoi_giocare_con::leggi(p);
                    return invite_friend(s, id, dato);
                }
                case R::add_channel_id::codice:
                case R::remove_channel_id::codice: {
                    const auto [id, token] = R::add_channel_id::leggi(p);  // same fields
                    if (!require_account(s) || id != s.account || token.empty() ||
                        token.size() > kMaxShortText) {
                        return;
                    }
                    if (code == R::add_channel_id::codice) {
                        storage_.add_channel(s.account, token);
                    } else {
                        storage_.remove_channel(s.account, token);
                    }
                    return;
                }
                case R::cambia_stato::codice: {
                    const auto [id, state] = R::cambia_stato::leggi(p);
                    return change_friend(s, id, state);
                }
                case R::eliminaNickAuto::codice:
                    return delete_account(s);
                case R::entra_in_scatto::codice:
                    return enter_scatto(s);
                case R::esce_da_scatto::codice:
                    lobby_.leave_scatto(s.key);
                    return;
                case R::gioco_numero::codice: {
                    const auto [n] = R::gioco_numero::leggi(p);
                    s.game_number_ok = n == pig::protocol::GiocoNumero;
                    if (!s.game_number_ok) {
                        tell(s, "This server plays Pig, game number " +
                                    std::to_string(pig::protocol::GiocoNumero) + "; game number " +
                                    std::to_string(n) + " is not played here.");
                    }
                    return;
                }
                case R::invita::codice: {
                    const auto [text] = R::invita::leggi(p);
                    return invitation_command(s, text);
                }
                case R::lingua::codice: {
                    auto [lang] = R::lingua::leggi(p);
                    if (lang.size() > 64) lang.resize(64);
                    s.language = lang.empty() ? std::string("?") : lang;
                    return;
                }
                case R::linking_by_link::codice: {
                    const auto [id, link] = R::linking_by_link::leggi(p);
                    return request_by_link(s, id, link);
                }
                case R::linking_by_name::codice: {
                    const auto [name] = R::linking_by_name::leggi(p);
                    return request_by_name(s, name);
                }
                case R::login_ext::codice: {
                    const auto [token] = R::login_ext::leggi(p);
                    return sign_in_external(s, token);
                }
                case R::login_id_pin::codice: {
                    const auto [id, pin] = R::login_id_pin::leggi(p);
                    return sign_in_pin(s, id, pin);
                }
                case R::login_guest::codice: {
                    const auto [name] = R::login_guest::leggi(p);
                    return sign_in_guest(s, name);
                }
                case R::signUp::codice: {
                    const auto [name] = R::signUp::leggi(p);
                    return sign_up(s, name);
                }
                case R::giocare_con::codice: {
                    const auto [id, dato, ok, connessione] = R::giocare_con::leggi(p);
                    return answer_friend(s, id, dato, ok, connessione);
                }
                case R::lascia_partita_iniziata::codice:
                    if (s.match) {
                        if (auto it = matches_.find(s.match); it != matches_.end()) {
                            abandon_seat(*it->second, s.seat, false);
                        }
                    }
                    return;
                default:
                    return;
            }
        }
        if (m.command[0] == 2 && (code == R::roll::codice || code == R::hold::codice)) {
            match_command(s, code == R::roll::codice);
        }
    } catch (const net::ParametroNonValido& e) {
        log_info("message {},{} dropped: {}", m.command[0], code, e.what());
    } catch (const std::exception& e) {
        log_error("message {},{} failed: {}", m.command[0], code, e.what());
    }
}

void Hub::detach(Session& s) {
    s.link.reset();
    s.grace = std::make_unique<asio::steady_timer>(io_);
    s.grace->expires_after(config_.grace);
    const auto serial = ++s.detach_serial;
    const SessionKey key = s.key;
    s.grace->async_wait([this, key, serial](const std::error_code& ec) {
        if (ec) return;
        Lock lk(mutex_);
        Session* s = find(key);
        if (!s || s->link || s->detach_serial != serial || stopping_) return;
        try {
            end_session(key, "not resumed in time");
            settle();
        } catch (const std::exception& e) {
            log_error("hub: {}", e.what());
        }
    });
}

void Hub::end_session(SessionKey key, const char* why) {
    Session* s = find(key);
    if (!s) return;
    leave_everything(*s);
    sign_out(*s);
    if (s->link) {
        s->link->session = 0;
        s->link->close(true);
        s->link.reset();
    }
    if (config_.verbose) log_info("session {} ended: {}", key, why);
    by_id_.erase(s->id);
    sessions_.erase(key);  // a pending grace timer is cancelled with it
}

void Hub::settle() {
    while (!doomed_.empty()) {
        const auto key = doomed_.back();
        doomed_.pop_back();
        Session* s = find(key);
        if (!s) continue;
        log_error("session dropped: {} unacknowledged messages", s->seq.resend_list().size());
        if (s->link) s->link->send(whole(net::frame_session_reset()));
        end_session(key, "resend list full");
    }
    finished_.clear();
}

// ---- sending and counts

void Hub::send(Session& s, const OutMessage& m) {
    if (stopping_) return;
    if (s.seq.resend_list().size() >= config_.limits.resend_list) {
        // A client that never acknowledges would make us hold messages without end.
        if (std::find(doomed_.begin(), doomed_.end(), s.key) == doomed_.end()) {
            doomed_.push_back(s.key);
        }
        return;
    }
    auto frame = s.seq.number(m);
    ++messages_out_;
    if (s.link) s.link->send(std::move(frame));
}

void Hub::send_to_account(std::uint64_t account, const OutMessage& m) {
    if (Session* s = online_session(account)) send(*s, m);
}

void Hub::send_counts(Session& s) {
    send(s, msg::connected_count(static_cast<std::int32_t>(signed_in_)));
    send(s, msg::scatto_count(static_cast<std::int32_t>(lobby_.scatto_count())));
}

void Hub::broadcast_counts() {
    const auto connected = static_cast<std::int64_t>(signed_in_);
    const auto scatto = static_cast<std::int64_t>(lobby_.scatto_count());
    const bool c = connected != sent_connected_;
    const bool r = scatto != sent_scatto_;
    if (!c && !r) return;
    sent_connected_ = connected;
    sent_scatto_ = scatto;
    const auto mc = msg::connected_count(static_cast<std::int32_t>(connected));
    const auto mr = msg::scatto_count(static_cast<std::int32_t>(scatto));
    for (auto& [key, s] : sessions_) {
        if (!s->signed_in) continue;
        if (c) send(*s, mc);
        if (r) send(*s, mr);
    }
}

// ---- sign-in

bool Hub::prerequisites_met(Session& s) {
    return !s.language.empty() && s.game_number_ok;
}

void Hub::refuse_sign_in(Session& s) {
    send(s, msg::sign_in_result(false));
}

bool Hub::require_signed_in(Session& s) {
    if (s.signed_in) return true;
    tell(s, "Please sign in first.");
    return false;
}

bool Hub::require_account(Session& s) {
    if (s.signed_in && s.who == Who::account) return true;
    tell(s,
         s.signed_in ? "Guests cannot do this: sign in with an account." : "Please sign in first.");
    return false;
}

void Hub::sign_in_guest(Session& s, const std::string& raw) {
    if (!prerequisites_met(s)) return refuse_sign_in(s);
    const auto name = clean_name(raw);
    if (!name) {
        tell(s, "A name has 1 to 20 characters and no control characters.");
        return refuse_sign_in(s);
    }
    if (s.signed_in && s.who == Who::guest && s.name == *name) {
        send(s, msg::user_name(s.name));
        send(s, msg::sign_in_result(true));
        return;
    }
    leave_everything(s);
    sign_out(s);
    s.who = Who::guest;
    s.name = *name;
    complete_sign_in(s);
}

void Hub::sign_in_pin(Session& s, std::uint64_t id, std::int32_t pin) {
    if (!prerequisites_met(s)) return refuse_sign_in(s);
    const auto now = Clock::now();
    const std::string address = s.address;
    if (!accounts_.limiter().allowed(id, address, now)) {
        log_info("PIN sign-in of account {} from {} refused: too many failures", id, address);
        return refuse_sign_in(s);
    }
    auto record = storage_.pin_record(id);
    if (!record) {
        accounts_.limiter().failure(id, address, now);
        return refuse_sign_in(s);
    }
    const SessionKey key = s.key;
    off_lock_ = [this, key, id, pin, address, rec = std::move(*record)]() {
        const bool ok = pin_matches(rec, pin);
        return std::function<void()>([this, key, id, pin, address, ok] {
            Session* s = find(key);
            if (!s) return;
            if (!ok) {
                accounts_.limiter().failure(id, address, Clock::now());
                log_info("PIN sign-in of account {} from {} refused", id, address);
                return refuse_sign_in(*s);
            }
            const auto account = storage_.account(id);
            if (!account) return refuse_sign_in(*s);
            accounts_.limiter().success(id);
            sign_in_account(*s, *account, pin);
        });
    };
}

void Hub::sign_in_external(Session& s, const std::string& token) {
    if (!prerequisites_met(s)) return refuse_sign_in(s);
    if (config_.jwt.hs256_key.empty()) {
        log_info("external sign-in refused: no token key is configured");
        return refuse_sign_in(s);
    }
    const SessionKey key = s.key;
    off_lock_ = [this, key, token]() {
        auto proof = accounts_.verify_external(token, unix_now());
        return std::function<void()>([this, key, proof = std::move(proof)] {
            Session* s = find(key);
            if (!s) return;
            if (!proof) {
                log_info("external sign-in refused: the token did not verify");
                return refuse_sign_in(*s);
            }
            const auto signed_in = accounts_.complete_external(*proof, unix_now());
            sign_in_account(*s, signed_in.account, signed_in.pin);
        });
    };
}

void Hub::sign_in_account(Session& s, const Account& a, std::int32_t pin) {
    if (s.who == Who::account && s.account == a.id) {
        // The client signs in twice in a row at times; answer again without any churn.
        send(s, msg::account(a.id, pin, a.auth, a.link_code));
        if (s.signed_in) {
            send(s, msg::user_name(s.name));
            send(s, msg::sign_in_result(true));
        } else {
            send(s, msg::sign_up_required());
        }
        return;
    }
    leave_everything(s);
    sign_out(s);
    if (auto it = by_account_.find(a.id); it != by_account_.end() && it->second != s.key) {
        if (Session* other = find(it->second)) {
            leave_everything(*other);
            sign_out(*other);
            tell(*other, "This account has signed in somewhere else.");
        }
    }
    s.who = Who::account;
    s.account = a.id;
    s.name = a.name;
    by_account_[a.id] = s.key;
    send(s, msg::account(a.id, pin, a.auth, a.link_code));
    if (a.name.empty()) {
        send(s, msg::sign_up_required());
        return;
    }
    complete_sign_in(s);
}

void Hub::complete_sign_in(Session& s) {
    s.signed_in = true;
    ++signed_in_;
    send(s, msg::user_name(s.name));
    send(s, msg::sign_in_result(true));
    send_counts(s);
    if (s.who == Who::account) {
        send_friend_list(s);
        announce_presence(s, true);
    }
}

void Hub::sign_out(Session& s) {
    if (s.signed_in) {
        --signed_in_;
        if (s.who == Who::account) announce_presence(s, false);
    }
    if (s.who == Who::account) {
        if (auto it = by_account_.find(s.account); it != by_account_.end() && it->second == s.key) {
            by_account_.erase(it);
        }
    }
    s.signed_in = false;
    s.who = Who::nobody;
    s.account = 0;
    s.name.clear();
}

void Hub::sign_up(Session& s, const std::string& name) {
    if (s.who != Who::account) {
        tell(s, "Please sign in with an account first.");
        return;
    }
    std::string stored;
    switch (accounts_.sign_up(s.account, name, &stored)) {
        case AccountService::NameResult::ok:
            s.name = stored;
            send(s, msg::put_name(stored));
            if (!s.signed_in) {
                complete_sign_in(s);
            } else {
                send(s, msg::user_name(stored));
            }
            return;
        case AccountService::NameResult::taken:
            send(s, msg::name_taken());
            return;
        case AccountService::NameResult::invalid:
            tell(s, "A name has 1 to 20 characters and no control characters.");
            send(s, msg::sign_up_required());
            return;
        case AccountService::NameResult::no_account:
            tell(s, "This account no longer exists.");
            return;
    }
}

void Hub::delete_account(Session& s) {
    if (s.who != Who::account) {
        tell(s, "Please sign in with an account first.");
        return;
    }
    const auto id = s.account;
    leave_everything(s);
    sign_out(s);  // friends hear that the player went offline
    storage_.delete_account(id);
    log_info("account {} deleted", id);
}

// ---- friends

Session* Hub::online_session(std::uint64_t account) {
    const auto it = by_account_.find(account);
    if (it == by_account_.end()) return nullptr;
    Session* s = find(it->second);
    return s && s->signed_in ? s : nullptr;
}

void Hub::send_friend_list(Session& s) {
    for (const auto& row : storage_.friends_of(s.account)) {
        Session* f = online_session(row.id);
        const bool visible = f && friends_.sees_presence(s.account, row.id);
        send(s, msg::friend_entry(row.id, row.name, visible, row.state, visible && f->match == 0));
    }
}

void Hub::refresh_presence(std::uint64_t viewer, std::uint64_t subject) {
    Session* v = online_session(viewer);
    if (!v) return;
    Session* subj = online_session(subject);
    if (subj && friends_.sees_presence(viewer, subject)) {
        send(*v, msg::friend_online(subject));
        send(*v, subj->match ? msg::friend_busy(subject) : msg::friend_free(subject));
    } else {
        send(*v, msg::friend_offline(subject));
    }
}

void Hub::refresh_pair(std::uint64_t a, std::uint64_t b) {
    // A new entry is added by the client; for a known one it keeps its record, and the
    // presence messages after it bring that record up to date.
    for (auto [viewer, subject] : {std::pair{a, b}, std::pair{b, a}}) {
        Session* v = online_session(viewer);
        if (!v) continue;
        const auto state = storage_.friendship(viewer, subject);
        const auto account = storage_.account(subject);
        if (!state || !account) continue;
        Session* subj = online_session(subject);
        const bool visible = subj && friends_.sees_presence(viewer, subject);
        send(*v, msg::friend_entry(subject, account->name, visible, *state,
                                   visible && subj->match == 0));
        refresh_presence(viewer, subject);
    }
}

void Hub::announce_presence(Session& s, bool online) {
    for (const auto viewer : storage_.listed_by(s.account)) {
        Session* v = online_session(viewer);
        if (!v || !friends_.sees_presence(viewer, s.account)) continue;
        if (online) {
            send(*v, msg::friend_online(s.account));
            send(*v, s.match ? msg::friend_busy(s.account) : msg::friend_free(s.account));
        } else {
            send(*v, msg::friend_offline(s.account));
        }
    }
}

void Hub::announce_free(Session& s, bool free) {
    if (s.who != Who::account || !s.signed_in) return;
    for (const auto viewer : storage_.listed_by(s.account)) {
        Session* v = online_session(viewer);
        if (!v || !friends_.sees_presence(viewer, s.account)) continue;
        send(*v, free ? msg::friend_free(s.account) : msg::friend_busy(s.account));
    }
}

void Hub::request_by_name(Session& s, const std::string& raw) {
    if (!require_account(s)) return;
    const auto name = clean_name(raw);
    const auto other = name ? storage_.account_by_name_key(name_key(*name)) : std::nullopt;
    if (!other) {
        tell(s, "No player is called " + (name ? *name : std::string("that")) + ".");
        return;
    }
    if (friends_.request(s.account, other->id) == Friends::Request::self) return;
    refresh_pair(s.account, other->id);
}

void Hub::request_by_link(Session& s, std::uint64_t owner, std::uint64_t code) {
    if (!require_account(s)) return;
    switch (friends_.link(s.account, owner, code)) {
        case Friends::Link::mutual:
        case Friends::Link::blocked:
            refresh_pair(s.account, owner);
            return;
        case Friends::Link::bad_code:
        case Friends::Link::unknown:
            tell(s, "This friend link is not valid.");
            return;
        case Friends::Link::self:
            return;
    }
}

void Hub::change_friend(Session& s, std::uint64_t other, std::uint8_t state) {
    if (!require_account(s)) return;
    const auto before = friends_.change(s.account, other, static_cast<FriendState>(state));
    if (!before || static_cast<std::uint8_t>(*before) == state) return;
    refresh_presence(other, s.account);  // what the friend may see of us has changed
}

void Hub::invite_friend(Session& s, std::uint64_t friend_id, const std::string& dato) {
    if (!require_account(s) || friend_id == s.account || dato.size() > kMaxShortText) return;
    if (!friends_.may_invite(s.account, friend_id)) {
        tell(s, "You can invite a friend only when you both have the friendship switched on.");
        return;
    }
    const auto account = storage_.account(friend_id);
    if (!account) return;
    Lobby::FriendInvitation inv{s.account, friend_id, dato,
                                Clock::now() + config_.invitation_lifetime};
    if (Session* f = online_session(friend_id)) {
        if (f->match) {
            tell(s, shown_name(account->name) + " is playing a match now.");
            return;
        }
        const auto token = lobby_.invite(inv);
        send(*f, msg::play_request(s.account, dato, token));
        return;
    }
    const auto token = lobby_.invite(inv);
    const nlohmann::json data = {{"sender", "gioco_base"},
                                 {"gioco_base_cmd", "giocare_con"},
                                 {"gioco_base_id", std::to_string(s.account)},
                                 {"gioco_base_dato", dato},
                                 {"gioco_base_connessione", token}};
    storage_.add_push(friend_id, data.dump(), unix_now());
    tell(s, shown_name(account->name) + " is not online: a notification has been sent.");
}

void Hub::answer_friend(Session& s, std::uint64_t inviter, const std::string& dato, bool ok,
                        const std::string& token) {
    if (!require_account(s)) return;
    const auto inv = lobby_.answer(token, inviter, s.account, Clock::now());
    if (!inv || inv->dato != dato) {
        tell(s, "This invitation is no longer valid.");
        return;
    }
    Session* other = online_session(inviter);
    if (!ok) {
        if (other) send(*other, msg::friend_answered(s.account, false));
        return;
    }
    if (!other || other->match) {
        tell(s, "Your friend is no longer available.");
        return;
    }
    if (s.match) {
        tell(s, "You are already playing a match.");
        return;
    }
    send(*other, msg::friend_answered(s.account, true));
    start_match({other->key, s.key});
}

// ---- rooms and invitations

void Hub::enter_scatto(Session& s) {
    if (!require_signed_in(s)) return;
    if (s.match) {
        tell(s, "You are already playing a match.");
        return;
    }
    lobby_.cancel_code(s.key);
    if (const auto partner = lobby_.enter_scatto(s.key)) start_match({*partner, s.key});
}

void Hub::invitation_command(Session& s, const std::string& text) {
    if (text == "CANCELL") {
        lobby_.cancel_code(s.key);
        return;
    }
    const bool create = text.rfind("CREATE:", 0) == 0;
    const bool add = text.rfind("ADD:", 0) == 0;
    if (!create && !add) return;
    if (!require_signed_in(s)) return;
    if (s.match) {
        tell(s, "You are already playing a match.");
        return;
    }
    const auto code = clean_name(std::string_view(text).substr(create ? 7 : 4));
    if (!code) {
        tell(s, "An invitation code has 1 to 20 characters and no control characters.");
        return;
    }
    const auto key = name_key(*code);
    if (create) {
        if (lobby_.create_code(s.key, key, *code) == Lobby::Create::in_use) {
            tell(s, "The code " + *code + " is already in use: choose another one.");
            return;
        }
        lobby_.leave_scatto(s.key);
        send(s, msg::invitation_code(*code));
        return;
    }
    SessionKey creator = 0;
    switch (lobby_.join_code(s.key, key, &creator)) {
        case Lobby::Join::joined:
            lobby_.forget(s.key);
            send(s, msg::invitation_code(*code));
            start_match({creator, s.key});
            return;
        case Lobby::Join::not_found:
            tell(s, "No invitation is waiting with the code " + *code + ".");
            return;
        case Lobby::Join::own:
            tell(s, "This is your own invitation: give the code to a friend.");
            return;
    }
}

void Hub::leave_everything(Session& s) {
    lobby_.forget(s.key);
    if (s.match) {
        if (auto it = matches_.find(s.match); it != matches_.end()) {
            abandon_seat(*it->second, s.seat, false);
        }
        s.match = 0;
    }
}

// ---- matches

void Hub::start_match(const std::vector<SessionKey>& keys) {
    std::vector<std::string> names;
    for (const auto key : keys) {
        Session* s = find(key);
        if (!s || s->match || !s->signed_in) return;  // not every player can play: no match
        names.push_back(s->name);
    }
    const auto id = next_match_++;
    auto room = std::make_unique<MatchRoom>(id, io_);
    room->seats = keys;
    room->match = std::make_unique<Match>(
        names, [this, id](std::size_t seat, OutMessage m) { deliver(id, seat, std::move(m)); });
    if (match_hook_) match_hook_(*room->match);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        Session& s = *find(keys[i]);
        lobby_.forget(s.key);
        s.match = id;
        s.seat = i;
        announce_free(s, false);
    }
    auto& ref = *room;
    matches_[id] = std::move(room);
    ref.match->start();
    after_step(ref);
}

void Hub::deliver(std::uint64_t match_id, std::size_t seat, OutMessage m) {
    const auto it = matches_.find(match_id);
    if (it == matches_.end() || seat >= it->second->seats.size()) return;
    Session* s = find(it->second->seats[seat]);
    if (s && s->match == match_id) send(*s, m);
}

void Hub::after_step(MatchRoom& room) {
    if (room.match->over()) return finish_match(room);
    const auto serial = room.match->turn_serial();
    if (serial == room.armed_serial) return;
    room.armed_serial = serial;
    room.timer.expires_after(config_.turn_timeout);
    const auto id = room.id;
    room.timer.async_wait([this, id, serial](const std::error_code& ec) {
        if (ec) return;
        Lock lk(mutex_);
        if (stopping_) return;
        const auto it = matches_.find(id);
        if (it == matches_.end()) return;
        auto& r = *it->second;
        if (r.match->over() || r.match->turn_serial() != serial) return;
        try {
            if (const auto seat = r.match->on_move()) abandon_seat(r, *seat, true);
            settle();
        } catch (const std::exception& e) {
            log_error("hub: {}", e.what());
        }
    });
}

void Hub::abandon_seat(MatchRoom& room, std::size_t seat, bool timed_out) {
    if (seat >= room.seats.size() || room.match->abandoned(seat)) return;
    if (Session* s = find(room.seats[seat]); s && s->match == room.id) {
        s->match = 0;
        if (timed_out) tell(*s, "You took too long to move and left the match.");
        announce_free(*s, true);
    }
    room.match->abandon(seat);
    after_step(room);
}

void Hub::finish_match(MatchRoom& room) {
    room.timer.cancel();
    for (const auto key : room.seats) {
        Session* s = find(key);
        if (s && s->match == room.id) {
            s->match = 0;
            announce_free(*s, true);
        }
    }
    const auto it = matches_.find(room.id);
    if (it == matches_.end()) return;
    finished_.push_back(std::move(it->second));  // destroyed once the call stack has unwound
    matches_.erase(it);
}

void Hub::match_command(Session& s, bool roll) {
    if (!s.match) return;
    const auto it = matches_.find(s.match);
    if (it == matches_.end()) return;
    auto& room = *it->second;
    if (roll) {
        room.match->roll(s.seat);
    } else {
        room.match->hold(s.seat);
    }
    after_step(room);
}

// ---- timers and shutdown

void Hub::start() {
    Lock lk(mutex_);
    tick_ = std::make_unique<asio::steady_timer>(io_);
    tick_->expires_after(config_.counts_interval);
    tick_->async_wait([this](const std::error_code& ec) {
        if (!ec) tick();
    });
}

void Hub::tick() {
    Lock lk(mutex_);
    if (stopping_) return;
    try {
        broadcast_counts();
        const auto now = Clock::now();
        if (now - last_sweep_ >= std::chrono::seconds(60)) {
            last_sweep_ = now;
            accounts_.limiter().sweep(now);
            lobby_.expire(now);
        }
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
    tick_->expires_after(config_.counts_interval);
    tick_->async_wait([this](const std::error_code& ec) {
        if (!ec) tick();
    });
}

void Hub::shutdown() {
    Lock lk(mutex_);
    if (stopping_) return;
    stopping_ = true;
    if (tick_) tick_->cancel();
    for (auto& [key, room] : matches_) room->timer.cancel();
    for (auto& [key, s] : sessions_) {
        s->grace.reset();
        if (s->link) {
            s->link->send(whole(net::frame_session_reset()));
            s->link->session = 0;
            s->link->close(true);
            s->link.reset();
        }
    }
    log_info("hub stopped: {} sessions closed", sessions_.size());
}

Hub::Stats Hub::stats() {
    Lock lk(mutex_);
    Stats st;
    st.sessions = sessions_.size();
    for (const auto& [k, s] : sessions_) st.attached += s->link ? 1 : 0;
    st.signed_in = signed_in_;
    st.scatto = lobby_.scatto_count();
    st.matches = matches_.size();
    st.messages_in = messages_in_.load();
    st.messages_out = messages_out_.load();
    return st;
}

bool Hub::drop_connection(const std::string& connection_id) {
    Lock lk(mutex_);
    const auto it = by_id_.find(connection_id);
    if (it == by_id_.end()) return false;
    Session* s = find(it->second);
    if (!s || !s->link) return false;
    s->link->close(false);
    return true;
}

void Hub::set_match_hook(std::function<void(Match&)> hook) {
    Lock lk(mutex_);
    match_hook_ = std::move(hook);
}

std::vector<PushRow> Hub::pushes_for(std::uint64_t account) {
    Lock lk(mutex_);
    return storage_.pushes_for(account);
}

}  // namespace pig::server
