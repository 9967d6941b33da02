// Sections: frames and sessions; the session table; sending and counts.
#include "sessions.hpp"

#include <algorithm>
#include <ctime>

#include "address_range.hpp"
#include "log/log.hpp"
#include "random.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

namespace {

net::Bytes whole(const net::Frame& f) {
    return net::encode_frame(f);
}

// A share below one whole session still allows one. With max_sessions 1000 and max_address_share
// 0.25 the share is 250, so a sessions_per_address of 400 comes down to 250. With max_sessions 3
// the product 0.75 truncates to 0 and is raised to 1.
SessionQuota::Settings quota_settings(const Limits& l) {
    SessionQuota::Settings q;
    // Room is kept for the others: no address takes more than its share of the whole server.
    const auto share =
        static_cast<std::size_t>(static_cast<double>(l.max_sessions) * l.max_address_share);
    q.per_group = std::min(l.sessions_per_address, std::max<std::size_t>(1, share));
    q.grants_per_second = l.session_grants_per_second;
    q.grant_burst = l.session_grant_burst;
    return q;
}

// Someone holds the session: signed in, or an account or guest on the way there.
bool held_by_someone(const Session& s) {
    return s.signed_in || s.who != Who::nobody;
}

}  // namespace

std::int64_t unix_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// counts_sent_ has one slot more than there are shards, because slot 0 stands for shard -1: 4
// shards make 5 slots. The config, lobby and shards are kept by reference and must outlive this
// object.
Sessions::Sessions(const ServerConfig& config, asio::io_context& io, const Lobby& lobby,
                   const Shards& shards, UnderLock under_lock, std::function<void(Session&)> on_end)
    : config_(config),
      io_(io),
      lobby_(lobby),
      under_lock_(std::move(under_lock)),
      on_end_(std::move(on_end)),
      shards_(shards),
      quota_(quota_settings(config.limits)),
      counts_sent_(shards.size() + 1) {}

// ---- frames and sessions

Sessions::Decoded Sessions::decode(net::ByteView payload) {
    Decoded d;
    try {
        d.payload = net::parse_client_payload(payload);
    } catch (const std::exception& e) {
        d.error = e.what();
        // The kind byte is followed by the message number in four little-endian bytes, hence the
        // minimum of five: 05 01 00 00 reads as 261. A shorter data message leaves number empty
        // and receive() just drops it.
        if (!payload.empty() && payload[0] == net::kind::data && payload.size() >= 5) {
            d.number = net::get_le<std::uint32_t>(payload.data() + 1);
        }
    }
    return d;
}

std::optional<Sessions::Incoming> Sessions::receive(const std::shared_ptr<Link>& link,
                                                    Decoded decoded) {
    if (!decoded.payload) {
        // The frame itself was whole, so the stream is still in step. A data message whose
        // number can be read uses up that number, as a message the client's handler cannot
        // understand would: the client's later messages stay in sequence.
        if (decoded.number) {
            if (Session* s = session_of(*link)) {
                std::vector<std::uint32_t> acks;
                if (s->seq.accept(*decoded.number, acks)) {
                    for (auto a : acks) link->send(whole(net::frame_server_ack(a)));
                }
            }
        }
        log_info("dropped a malformed message from {}: {}", link->address(), decoded.error);
        return std::nullopt;
    }
    auto& p = *decoded.payload;
    switch (p.kind) {
        case net::kind::session_request:
            request(link);
            break;
        case net::kind::session_resume:
            resume(link, p.connection_id);
            break;
        case net::kind::ack:
            if (Session* s = session_of(*link)) s->seq.acknowledged(p.ack);
            break;
        case net::kind::closing:
            // A suspended session still has work running outside the lock. It is marked to end
            // later instead of being ended under that work, and the link stays open here.
            if (Session* s = session_of(*link); s && s->suspended) {
                s->end_when_idle = true;
                break;
            }
            if (link->session) end(link->session, "closed by the client");
            link->close(true);
            break;
        case net::kind::data:
            return data(link, std::move(p.message));
        default:
            break;  // kinds the client never sends
    }
    return std::nullopt;
}

void Sessions::closed(const std::shared_ptr<Link>& link) {
    // Looked up before link->session is cleared, since session_of() finds the session through that
    // key. The comparison below keeps a late close of an old link from detaching a session that
    // has moved to a newer one.
    Session* s = session_of(*link);
    link->session = 0;
    if (s && s->link == link) detach(*s);
}

std::optional<std::string> Sessions::may_grant(const std::shared_ptr<Link>& link) {
    // Tested before the quota, so that a full server does not use up one of the address's grants.
    // Once grant() succeeds the caller must create a session with the returned group, because
    // end() is what gives the place back.
    if (sessions_.size() >= config_.limits.max_sessions) {
        refused(link, "the server is full");
        return std::nullopt;
    }
    std::string group = address_range(link->address());
    if (!quota_.grant(group, std::chrono::steady_clock::now())) {
        refused(link, "its address holds its share or asks too fast");
        return std::nullopt;
    }
    return group;
}

void Sessions::refused(const std::shared_ptr<Link>& link, const char* why) {
    // Under a flood every refusal would be a line: one a second, with the count.
    const auto now = std::chrono::steady_clock::now();
    // Counts the silent refusals too. After a line at 0 s, 40 refusals within the next second
    // print nothing, and one at 1.2 s prints 41 with its own address and reason.
    ++refusals_unlogged_;
    if (now - refusals_logged_ >= std::chrono::seconds(1)) {
        log_error("session refused to {}: {} ({} refused, {} sessions)", link->address(), why,
                  refusals_unlogged_, sessions_.size());
        refusals_logged_ = now;
        refusals_unlogged_ = 0;
    }
}

Session& Sessions::create(const std::shared_ptr<Link>& link, std::string group) {
    auto s = std::make_unique<Session>();
    s->quota_group = std::move(group);
    // Keys start at 1, so a link whose session is 0 has none. They are not handed out twice, which
    // lets timers and posted work hold a key and find out later whether its session still exists.
    s->key = next_key_++;
    // by_id_ maps an id to a single session, so an id already in use is drawn again; storing it
    // twice would cut the first session off from resuming.
    do {
        s->id = random_token128();
    } while (by_id_.count(s->id) != 0);
    s->link = link;
    // A copy, because detach() drops the link while the session lives on.
    s->address = link->address();
    s->shard = shards_.current();
    link->session = s->key;
    by_id_[s->id] = s->key;
    // Taken before the move. Moving the unique_ptr leaves the Session where it is, so the
    // reference stays valid, also when the table rehashes later.
    auto& ref = *s;
    sessions_[s->key] = std::move(s);
    return ref;
}

void Sessions::request(const std::shared_ptr<Link>& link) {
    // The old session goes before may_grant() is asked, so its place is back in the table and the
    // quota when the new one is counted.
    if (link->session) end(link->session, "replaced by a new session");
    auto group = may_grant(link);
    if (!group) {
        link->send(whole(net::frame_session_reset()));
        link->close(true);
        return;
    }
    Session& s = create(link, std::move(*group));
    if (config_.verbose) log_info("session {} granted to {}", s.key, link->address());
    link->send(whole(net::frame_session_granted(s.id)));
}

void Sessions::resume(const std::shared_ptr<Link>& link, const std::string& id) {
    const auto it = by_id_.find(id);
    if (it == by_id_.end()) {
        // Unknown or expired: say so, then start afresh on the same connection.
        if (link->session) end(link->session, "replaced by a new session");
        link->send(whole(net::frame_session_reset()));
        auto group = may_grant(link);
        if (!group) {
            link->close(true);
            return;
        }
        Session& s = create(link, std::move(*group));
        link->send(whole(net::frame_session_granted(s.id)));
        return;
    }
    // at() cannot miss while create() and end() keep by_id_ and sessions_ in step.
    Session& s = *sessions_.at(it->second);
    if (link->session && link->session != s.key) {
        end(link->session, "replaced by a resumed session");
    }
    if (s.link && s.link != link) {
        // The client gave up on the old connection before we noticed it had gone.
        s.link->session = 0;
        s.link->close(false);
    }
    s.link = link;
    s.address = link->address();
    if (const int shard = shards_.current(); shard != s.shard) {
        // Its new shard's next round must not take it for one that holds that shard's counts.
        s.shard = shard;
        // For example, this session was last sent 12 players and its new shard's last round sent
        // 15. If the count is still 15, the next round would return early and leave the session at
        // 12, unless this flag makes it walk the table.
        counts_sent(shard).answered = true;
    }
    link->session = s.key;
    link->signed_in = held_by_someone(s);
    // Destroying the timer cancels its wait, but a wait that had already expired may be queued
    // with no error. Raising the serial makes that handler return without ending the session.
    s.grace.reset();
    ++s.detach_serial;
    if (config_.verbose) {
        log_info("session {} resumed from {}, {} messages resent", s.key, link->address(),
                 s.seq.resend_list().size());
    }
    // The grant goes out ahead of the backlog and repeats the same id. The frames after it are the
    // stored ones, in list order, with the numbers they were first given.
    link->send(whole(net::frame_session_granted(s.id)));
    for (const auto& sent : s.seq.resend_list()) link->send(sent.frame);
}

std::optional<Sessions::Incoming> Sessions::data(const std::shared_ptr<Link>& link,
                                                 net::DataMessage m) {
    Session* s = session_of(*link);
    if (!s) return std::nullopt;  // data before any session: nothing to number it against
    // Counts what arrives, including messages whose number is turned down just below.
    ++messages_in_;
    std::vector<std::uint32_t> acks;
    if (!s->seq.accept(m.number, acks)) return std::nullopt;
    for (auto a : acks) link->send(whole(net::frame_server_ack(a)));
    if (s->suspended) {
        // The message's number is used up by now, so it has to be kept here: the same number would
        // not be accepted a second time.
        s->deferred.push_back(std::move(m));
        return std::nullopt;
    }
    // Hands out the key and not a pointer, so the caller looks the session up again when it
    // handles the message.
    return Incoming{s->key, std::move(m)};
}

void Sessions::detach(Session& s) {
    s.link.reset();
    s.grace = std::make_unique<asio::steady_timer>(io_);
    // A session nobody has signed into holds nothing worth keeping, and a flood of them would
    // hold the server's memory for the whole grace.
    const bool someone = held_by_someone(s) || s.suspended;
    // The shorter of the two applies to a session nobody holds: with a grace of 120 s and an
    // unsigned grace of 10 s it gets 10 s, and an unsigned grace of 300 s would still give 120 s.
    s.grace->expires_after(someone ? config_.grace
                                   : std::min(config_.grace, config_.limits.unsigned_grace));
    // The serial tells one detachment from the next. A first detach takes 1, a resume makes it 2
    // and a second detach 3, so a late handler holding 1 cannot end the session during its second
    // grace period.
    const auto serial = ++s.detach_serial;
    const SessionKey key = s.key;
    // The handler starts without the hub's lock and the session may be gone by then. It therefore
    // captures the key and looks the session up again inside under_lock_. A cancelled wait arrives
    // with an error and does nothing.
    s.grace->async_wait([this, key, serial](const std::error_code& ec) {
        if (ec) return;
        under_lock_([this, key, serial] {
            Session* s = find(key);
            if (!s || s->link || s->detach_serial != serial) return;
            end(key, "not resumed in time");
        });
    });
}

// Does nothing for a key that is no longer in the table, so ending a session twice is harmless.
// References to the session are invalid after this returns.
void Sessions::end(SessionKey key, const char* why) {
    Session* s = find(key);
    if (!s) return;
    // Runs while the session is still in the table and on its link, so the callback can look it up
    // and send to it. Signing out there is also what removes its entry from by_account_.
    on_end_(*s);
    if (s->link) {
        s->link->session = 0;
        s->link->close(true);
        s->link.reset();
    }
    if (config_.verbose) log_info("session {} ended: {}", key, why);
    // The quota group and the id are read from the session, so both uses must come before the
    // erase that destroys it.
    quota_.release(s->quota_group);
    by_id_.erase(s->id);
    sessions_.erase(key);  // a pending grace timer is cancelled with it
}

void Sessions::settle() {
    // Only under every lock: nothing adds to the list meanwhile.
    doomed_count_ = 0;
    // Takes one key at a time and tests the list again, because end() runs on_end_, which can send
    // to other sessions with full lists and so add them here. A key whose session has ended
    // meanwhile is skipped.
    while (!doomed_.empty()) {
        const auto key = doomed_.back();
        doomed_.pop_back();
        Session* s = find(key);
        if (!s) continue;
        log_error("session dropped: {} unacknowledged messages", s->seq.resend_list().size());
        // Goes straight to the link, since send() would turn the message away with the list full.
        if (s->link) s->link->send(whole(net::frame_session_reset()));
        end(key, "resend list full");
    }
}

void Sessions::refresh_link(SessionKey key) {
    Session* s = find(key);
    // The flag is also set for an account that has yet to choose its name, not just for a finished
    // sign-in.
    if (s && s->link) s->link->signed_in = held_by_someone(*s);
}

bool Sessions::drop_connection(const std::string& connection_id) {
    const auto it = by_id_.find(connection_id);
    if (it == by_id_.end()) return false;
    Session* s = find(it->second);
    if (!s || !s->link) return false;
    // The session stays in the table with its link still tied to it, so when closed() comes for
    // that link the usual grace period starts and the client can resume.
    s->link->close(false);
    return true;
}

void Sessions::shutdown() {
    // Set first, so that send() drops whatever else is tried. The resets below go directly to the
    // links for the same reason. Sessions stay in the table and on_end_ does not run.
    stopping_ = true;
    for (auto& [key, s] : sessions_) {
        s->grace.reset();
        if (s->link) {
            s->link->send(whole(net::frame_session_reset()));
            s->link->session = 0;
            s->link->close(true);
            s->link.reset();
        }
    }
}

// ---- the session table

Session* Sessions::find(SessionKey key) {
    const auto it = sessions_.find(key);
    return it == sessions_.end() ? nullptr : it->second.get();
}

Session* Sessions::session_of(const Link& link) {
    return link.session ? find(link.session) : nullptr;
}

Session* Sessions::bound_to(std::uint64_t account) {
    const auto it = by_account_.find(account);
    // The map holds keys, so a binding whose session has gone gives null and not a dangling
    // pointer.
    return it == by_account_.end() ? nullptr : find(it->second);
}

Session* Sessions::online(std::uint64_t account) {
    Session* s = bound_to(account);
    return s && s->signed_in ? s : nullptr;
}

void Sessions::bind(Session& s) {
    // Replaces an existing binding without telling its session, so the earlier holder must have
    // given way first, as sign_in_account() arranges.
    by_account_[s.account] = s.key;
}

void Sessions::unbind(Session& s) {
    // The key is compared so that a session which lost its account to another one does not remove
    // the new holder's binding.
    if (auto it = by_account_.find(s.account); it != by_account_.end() && it->second == s.key) {
        by_account_.erase(it);
    }
}

void Sessions::count_sign_in(bool in) {
    if (in) {
        ++signed_in_;
    } else {
        // The counter is unsigned and would wrap below zero, so each call with false must follow
        // one with true for the same session.
        --signed_in_;
    }
}

std::size_t Sessions::attached() const {
    std::size_t n = 0;
    for (const auto& [k, s] : sessions_) n += s->link ? 1 : 0;
    return n;
}

// ---- sending and counts

void Sessions::send(Session& s, const OutMessage& m) {
    if (stopping_) return;
    if (s.seq.resend_list().size() >= config_.limits.resend_list) {
        // A client that never acknowledges would make us hold messages without end.
        const std::lock_guard lock(doomed_mutex_);
        // A session is listed once however many sends fail. It is not ended here because the
        // caller still uses the reference; settle() does it later. The message itself is dropped
        // without a number.
        if (std::find(doomed_.begin(), doomed_.end(), s.key) == doomed_.end()) {
            doomed_.push_back(s.key);
            ++doomed_count_;
        }
        return;
    }
    auto frame = s.seq.number(m);
    ++messages_out_;
    // Without a link the numbered frame waits in the resend list, and resume() sends it.
    if (s.link) s.link->send(std::move(frame));
}

void Sessions::tell(Session& s, const std::string& text) {
    send(s, msg::text(text));
}

void Sessions::send_counts(Session& s) {
    s.sent_connected = static_cast<std::int64_t>(signed_in()) + connected_elsewhere_.load();
    s.sent_scatto = static_cast<std::int64_t>(lobby_.scatto_count()) + scatto_elsewhere_.load();
    send(s, msg::connected_count(static_cast<std::int32_t>(s.sent_connected)));
    send(s, msg::scatto_count(static_cast<std::int32_t>(s.sent_scatto)));
    // This session may now hold other values than its shard's last round. Say the round sent 10,
    // this sign-in was told 11, and a player leaves before the next round: the count is 10 again,
    // and without the flag that round would return early and leave 11 on this client.
    counts_sent(s.shard).answered = true;
}

void Sessions::set_counts_elsewhere(std::int64_t connected, std::int64_t scatto) {
    connected_elsewhere_ = connected;
    scatto_elsewhere_ = scatto;
}

void Sessions::broadcast_counts(int shard) {
    const auto connected = static_cast<std::int64_t>(signed_in()) + connected_elsewhere_.load();
    const auto scatto = static_cast<std::int64_t>(lobby_.scatto_count()) + scatto_elsewhere_.load();
    // Without a change or a sign-in since the last round every session holds these values.
    CountsSent& last = counts_sent(shard);
    if (connected == last.connected && scatto == last.scatto && !last.answered) return;
    last = {connected, scatto, false};
    const auto mc = msg::connected_count(static_cast<std::int32_t>(connected));
    const auto mr = msg::scatto_count(static_cast<std::int32_t>(scatto));
    // The table changes only under every lock, so one shard's lock is enough to walk it; only
    // that shard's sessions are touched.
    for (auto& [key, s] : sessions_) {
        if (!s->signed_in || s->shard != shard) continue;
        // Each value is compared with what this session was last sent, so one that already got the
        // new count at sign-in, or whose other count is unchanged, is not sent it again.
        if (s->sent_connected != connected) {
            s->sent_connected = connected;
            send(*s, mc);
        }
        if (s->sent_scatto != scatto) {
            s->sent_scatto = scatto;
            send(*s, mr);
        }
    }
}

void Sessions::broadcast_counts_everywhere() {
    // Begins at -1 for the sessions of no shard. The cast matters: compared with an unsigned size,
    // -1 would turn into a huge number and the loop would not run at all.
    for (int shard = -1; shard < static_cast<int>(shards_.size()); ++shard) broadcast_counts(shard);
}

bool Sessions::require_signed_in(Session& s) {
    if (s.signed_in) return true;
    tell(s, "Please sign in first.");
    return false;
}

bool Sessions::require_account(Session& s) {
    if (s.signed_in && s.who == Who::account) return true;
    tell(s,
         s.signed_in ? "Guests cannot do this: sign in with an account." : "Please sign in first.");
    return false;
}

}  // namespace pig::server
