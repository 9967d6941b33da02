// Sections: the request table; frames in; running a session's messages; timers and shutdown.
#include "hub.hpp"

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "log/log.hpp"
#include "net/errors.hpp"
#include "protocol/catalogue.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

// ---- the request table

namespace R = pig::protocol::richiesta;

// The handler of every request schema, chosen by its type: the values arrive decoded by the
// schema, typed, and go to the part of the hub that owns them. A request without a handler here
// does not compile.
struct Hub::Handlers {
    Hub& h;

    void operator()(R::logout, Session& s) { h.sign_in_.log_out(s); }
    void operator()(R::vuoi_giocare_con, Session& s, std::uint64_t id, const std::string& dato) {
        h.rooms_.invite_friend(s, id, dato);
    }
    void operator()(R::add_channel_id, Session& s, std::uint64_t id, const std::string& token) {
        h.sign_in_.add_channel(s, id, token);
    }
    void operator()(R::cambia_stato, Session& s, std::uint64_t id, std::uint8_t state) {
        h.friend_lists_.change(s, id, state);
    }
    void operator()(R::eliminaNickAuto, Session& s) { h.sign_in_.delete_account(s); }
    void operator()(R::entra_in_scatto, Session& s) { h.rooms_.enter_scatto(s); }
    void operator()(R::esce_da_scatto, Session& s) { h.rooms_.leave_scatto(s); }
    void operator()(R::gioco_numero, Session& s, std::uint64_t n) { h.sign_in_.game_number(s, n); }
    void operator()(R::invita, Session& s, const std::string& text) {
        h.rooms_.invitation(s, text);
    }
    void operator()(R::lingua, Session& s, const std::string& l) { h.sign_in_.language(s, l); }
    void operator()(R::linking_by_link, Session& s, std::uint64_t id, std::uint64_t code) {
        h.friend_lists_.request_by_link(s, id, code);
    }
    void operator()(R::linking_by_name, Session& s, const std::string& name) {
        h.friend_lists_.request_by_name(s, name);
    }
    OffLock operator()(R::login_ext, Session& s, const std::string& token) {
        h.work_may_wait_ = true;  // a provider's keys may have to be fetched
        return h.sign_in_.external(s, token);
    }
    // Unlike login_ext this leaves work_may_wait_ unset, so the returned job runs on the calling
    // thread, with the locks released but without the worker.
    OffLock operator()(R::login_id_pin, Session& s, std::uint64_t id, std::int32_t pin) {
        return h.sign_in_.pin(s, id, pin);
    }
    void operator()(R::login_guest, Session& s, const std::string& name) {
        h.sign_in_.guest(s, name);
    }
    void operator()(R::signUp, Session& s, const std::string& name) { h.sign_in_.sign_up(s, name); }
    void operator()(R::giocare_con, Session& s, std::uint64_t id, const std::string& dato, bool ok,
                    const std::string& connessione) {
        h.rooms_.answer_friend(s, id, dato, ok, connessione);
    }
    void operator()(R::remove_channel_id, Session& s, std::uint64_t id, const std::string& token) {
        h.sign_in_.remove_channel(s, id, token);
    }
    void operator()(R::lascia_partita_iniziata, Session& s) { h.matches_.leave(s); }
    void operator()(R::hold, Session& s) { h.matches_.hold(s); }
    void operator()(R::roll, Session& s) { h.matches_.roll(s); }

    using Row = OffLock (*)(Hub&, Session&, const net::Parametri&);

    // Decodes M's fields (a missing or short one throws) and calls its handler.
    template <class M>
    static OffLock call(Hub& hub, Session& s, const net::Parametri& p) {
        Handlers handlers{hub};
        return std::apply(
            [&](const auto&... v) -> OffLock {
                // Most handlers finish under the lock and return void; they are given an empty
                // OffLock, which run_session() reads as "nothing left to do, take the next
                // message". Only a handler that returns an OffLock has a second half to run
                // without the locks.
                if constexpr (std::is_void_v<decltype(handlers(M{}, s, v...))>) {
                    handlers(M{}, s, v...);
                    return {};
                } else {
                    return handlers(M{}, s, v...);
                }
            },
            M::leggi(p));
    }

    // Keyed by group and code: one row per schema of the catalogue's requests.
    class Table {
      public:
        // The fold writes one function pointer per schema. Because route() builds the table as a
        // constexpr, a group or code outside the array makes at() fail at compile time rather than
        // at run time.
        template <class... M>
        constexpr explicit Table(protocol::Elenco<M...>) {
            ((rows_.at(M::gruppo).at(M::codice) = &call<M>), ...);
        }
        Row find(const net::Bytes& command) const {
            // Only the group needs a range check, since each row has 256 places, one for every
            // value of a byte. Group 3 is refused; an unused code in group 2 finds the null that
            // `rows_{}` put there.
            if (command.size() != 2 || command[0] >= rows_.size()) return nullptr;
            return rows_[command[0]][command[1]];
        }

      private:
        std::array<std::array<Row, 256>, 3> rows_{};
    };
};

// One flag per thread, because shard threads may route messages at the same time. The login_ext
// handler sets it, run_session() reads and clears it, and both happen on the same thread within
// one pass.
thread_local bool Hub::work_may_wait_ = false;

// Gives back the part of the request that must run without the locks, or nothing. An unknown
// command, a field that does not decode and a handler that throws all end as nothing, so one bad
// message does not stop the messages queued behind it.
OffLock Hub::route(Session& s, const net::DataMessage& m) {
    static constexpr Handlers::Table kTable{R::Tutte{}};
    // Cleared before every message; a flag left by an earlier one would send this message's job to
    // the worker for no reason.
    work_may_wait_ = false;
    const auto row = kTable.find(m.command);
    if (!row) return {};
    try {
        return row(*this, s, m.params);
    } catch (const net::ParametroNonValido& e) {
        log_info("message {},{} dropped: {}", m.command[0], m.command[1], e.what());
    } catch (const std::exception& e) {
        log_error("message {},{} failed: {}", m.command[0], m.command[1], e.what());
    }
    return {};
}

// A thread count of zero or less still gives one shard, so shard 0, whose lock presence_news()
// relies on, exists in any configuration. Without SignInWork::worker there is no worker, and jobs
// that may wait on the network run on the calling thread as well.
Hub::Hub(const ServerConfig& config, Storage& storage, asio::io_context& timers,
         SignInWork sign_in_work)
    : config_(config),
      storage_(storage),
      accounts_(storage, config_),
      friends_(storage),
      io_(timers),
      push_(config_.push.enabled() ? std::make_unique<PushSender>(config_.push, storage, timers)
                                   : nullptr),
      shards_(static_cast<std::size_t>(std::max(1, config_.threads))),
      sessions_(
          config_, io_, lobby_, shards_,
          [this](const std::function<void()>& work) { under_lock(work); },
          [this](Session& s) {
              // Room and match are left first, while the session has not yet been signed out.
              rooms_.leave_everything(s);
              sign_in_.sign_out(s);
          }),
      friend_lists_(config_.limits.resend_list, sessions_, storage_, friends_, directory_, shards_),
      matches_(config_, io_, sessions_, friend_lists_, lobby_, shards_,
               [this](const std::function<void()>& work) { under_lock(work); }),
      rooms_(config_, sessions_, storage_, friends_, lobby_, matches_, push_.get()),
      sign_in_(config_, sessions_, storage_, accounts_, friend_lists_, rooms_, push_.get(),
               directory_),
      last_sweep_(Clock::now()),
      worker_(sign_in_work == SignInWork::worker ? std::make_unique<Worker>() : nullptr) {
    storage_.set_limits({config_.push.max_per_account, config_.push.max_channels_per_account});
}

Hub::~Hub() = default;

// ---- frames in

namespace {

// What may run under the locks of a match's shards alone.
bool match_traffic(const Sessions::Decoded& d) {
    // Acknowledgements, roll and hold qualify. Everything else, leaving a match included, touches
    // rooms, accounts or other sessions and goes through lock_all().
    if (!d.payload) return false;
    if (d.payload->kind == net::kind::ack) return true;
    if (d.payload->kind != net::kind::data) return false;
    const auto& c = d.payload->message.command;
    return c.size() == 2 && c[0] == R::roll::gruppo &&
           (c[1] == R::roll::codice || c[1] == R::hold::codice);
}

}  // namespace

// Besides taking every lock, this brings the hub up to date: work posted to the shards but not yet
// run, then deferred work, then the sessions' own settling. The caller therefore sees the state as
// if each shard had already caught up. Posted work goes first because it may defer more. Once the
// hub is stopping, all of it is skipped.
Hub::Lock Hub::lock_all() {
    Lock lk(shards_);
    if (!sessions_.stopping()) {
        catch_up_posted();
        run_deferred();
        sessions_.settle();
    }
    return lk;
}

void Hub::catch_up_posted() {
    Shards::set_draining(true);
    // Work may post more work, also to a shard this pass has already visited: something run for
    // shard 2 that posts to shard 0 is picked up by the next pass. The loop ends after a pass that
    // found nothing.
    for (bool ran = true; ran;) {
        ran = false;
        for (std::size_t i = 0; i < shards_.size(); ++i) {
            for (auto& work : shards_.take(static_cast<int>(i))) {
                ran = true;
                // Each piece is caught on its own, so a failure neither loses the pieces after it
                // nor skips the reset of the draining flag below.
                try {
                    work();
                } catch (const std::exception& e) {
                    log_error("hub: {}", e.what());
                }
            }
        }
    }
    Shards::set_draining(false);
}

void Hub::run_deferred() {
    // Deferred work may defer again, so the queue is taken until it stays empty.
    while (shards_.deferred_waiting()) {
        for (auto& work : shards_.take_deferred()) {
            try {
                work();
            } catch (const std::exception& e) {
                log_error("hub: {}", e.what());
            }
        }
    }
}

void Hub::run_posted(int shard) {
    const SendBatch batch;
    shards_.lock_one(shard);
    // The queue may be empty here, as a thread in lock_all() may have run the work first. When the
    // hub is stopping the work is still taken, but dropped.
    auto work = shards_.take(shard);
    if (!sessions_.stopping()) {
        for (auto& w : work) {
            try {
                w();
            } catch (const std::exception& e) {
                log_error("hub: {}", e.what());
            }
        }
    }
    shards_.unlock_one(shard);
    // The closures are destroyed after the lock is released, so whatever they captured is not torn
    // down while the shard is held.
    work.clear();
    settle_if_needed();
}

void Hub::settle_if_needed() {
    // Most events on a shard leave nothing behind, and this test spares them the cost of stopping
    // every shard. The caller must hold no shard lock, since lock_all() takes them all.
    if (!shards_.deferred_waiting() && !sessions_.doomed()) return;
    Lock lk = lock_all();
    try {
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

// Handles an acknowledgement, roll or hold under the lock of one shard. False means that nothing
// was done and `decoded` is untouched, so on_payload() can pass the same frame down the path with
// every lock. The payload must be present, which match_traffic() has checked.
bool Hub::on_shard(int shard, const std::shared_ptr<Link>& link, Sessions::Decoded& decoded) {
    const bool ack = decoded.payload->kind == net::kind::ack;
    shards_.lock_one(shard);
    const auto eligible = [&]() -> std::optional<int> {
        if (sessions_.stopping()) return std::nullopt;
        const SessionKey key = link->session;
        Session* s = key ? sessions_.find(key) : nullptr;
        // While a friends list is still going out, an acknowledgement makes room for pace(), which
        // runs in settle() under every lock. A session living on another shard may not be touched
        // under this one's lock either.
        if (!s || s->shard != shard || friend_lists_.pacing(key)) return std::nullopt;
        if (ack) return shard;
        // A command must not overtake messages already waiting, nor run while a sign-in is under
        // way; the long path keeps the order.
        if (s->suspended || !s->deferred.empty() || s->end_when_idle) return std::nullopt;
        return matches_.owner(*s);
    };
    const auto owner = eligible();
    if (!owner) {
        shards_.unlock_one(shard);
        return false;
    }
    try {
        if (auto in = sessions_.receive(link, std::move(decoded))) {
            Session* s = sessions_.find(in->key);
            if (s && *owner == shard) {
                route(*s, in->message);
            } else if (s) {
                // The match's owner plays it; the command keeps its place behind the others.
                shards_.post(*owner, [this, key = s->key, match = s->match, m = in->message] {
                    // Between posting and running, the session may have ended or moved to another
                    // match. Comparing the match keeps a late roll from being played in the next
                    // one.
                    Session* from = sessions_.find(key);
                    if (from && from->match == match) route(*from, m);
                });
            }
            sessions_.refresh_link(in->key);
        }
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
    shards_.unlock_one(shard);
    // Comes after the unlock because it may take every lock. It is reached after an exception too,
    // so sessions marked for ending are still cleaned up.
    settle_if_needed();
    return true;
}

void Hub::on_payload(const std::shared_ptr<Link>& link, net::ByteView payload) {
    if (payload.empty()) return;
    // Decoding needs no shared state and is done before any lock is taken.
    auto decoded = Sessions::decode(payload);
    const SendBatch batch;  // closes after the locks are released
    // A thread that serves no shard reports a negative number and takes every lock, even for a
    // roll.
    if (const int shard = shards_.current(); shard >= 0 && match_traffic(decoded)) {
        if (on_shard(shard, link, decoded)) return;
    }
    Lock lk = lock_all();
    if (sessions_.stopping()) return;
    try {
        if (auto in = sessions_.receive(link, std::move(decoded))) {
            handle(lk, in->key, in->message);
            sessions_.refresh_link(in->key);
        }
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

// Unlike on_payload() this does not stop when the hub is stopping, so connections that close
// during the shutdown are still accounted for.
void Hub::on_closed(const std::shared_ptr<Link>& link) {
    const SendBatch batch;
    Lock lk = lock_all();
    try {
        sessions_.closed(link);
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

// The clean-up after an event; each caller holds every lock. Matches are collected last, so that
// collect() sees what ending the sessions has left behind.
void Hub::settle() {
    if (cluster_play_) cluster_play_->sweep();
    friend_lists_.pace();
    sessions_.settle();
    matches_.collect();
}

// ---- running a session's messages

void Hub::handle(Lock& lk, SessionKey key, const net::DataMessage& first) {
    // The session is dereferenced unchecked: the caller must have just received its key from
    // sessions_.receive() under the same lock.
    run_session(lk, key, route(*sessions_.find(key), first));
}

// Alternates between two states until the session has nothing more to do: with no `work` it takes
// the next deferred message, with `work` it runs that job off the lock and then comes back for the
// next message. A sign-in followed by two queued commands thus runs as job, command, command, in
// the order they were sent. The caller holds `lk`, and holds it again on return.
void Hub::run_session(Lock& lk, SessionKey key, OffLock work) {
    for (;;) {
        if (!work) {
            Session* s = sessions_.find(key);
            // The end is carried out only once the queue is empty, so messages that arrived before
            // the request to close are still answered.
            if (s && !s->suspended && s->deferred.empty() && s->end_when_idle) {
                sessions_.end(key, "closed by the client");
                return;
            }
            if (!s || s->suspended || s->deferred.empty()) return;
            const auto m = std::move(s->deferred.front());
            s->deferred.pop_front();
            work = route(*s, m);
            continue;
        }
        const bool on_worker = std::exchange(work_may_wait_, false) && worker_;
        // Emptying `work` here is what makes the next turn of the loop go on to the deferred
        // messages.
        const auto job = std::exchange(work, nullptr);
        Session* s = sessions_.find(key);
        if (!s) return;
        // Marks the session as busy while the locks are open: on_shard() turns its commands away,
        // and no second run_session() takes from its queue.
        s->suspended = true;
        if (on_worker) {
            // It may wait on the network: this connection thread goes on with other sessions.
            worker_->post([this, key, job] { finish_on_worker(key, job); });
            return;
        }
        std::function<void()> finish;
        // From here to the relock other threads may change or end any session, so `s` must not be
        // used; it is looked up again by key below.
        lk.unlock();
        try {
            finish = job();
        } catch (const std::exception& e) {
            log_error("sign-in work failed: {}", e.what());
        }
        lk.lock();
        s = sessions_.find(key);
        if (!s) return;  // the session ended meanwhile
        s->suspended = false;
        // A job that threw leaves `finish` empty. The session is then merely resumed, and its
        // waiting messages still run.
        if (finish && !sessions_.stopping()) {
            try {
                finish();
            } catch (const std::exception& e) {
                log_error("sign-in failed: {}", e.what());
            }
        }
    }
}

// The second half of run_session() for a job handed to the worker, on the worker's thread. The job
// runs before any lock is taken, so a slow key fetch holds up no shard.
void Hub::finish_on_worker(SessionKey key, const OffLock& job) {
    std::function<void()> finish;
    try {
        finish = job();
    } catch (const std::exception& e) {
        log_error("sign-in work failed: {}", e.what());
    }
    const SendBatch batch;
    Lock lk = lock_all();
    if (sessions_.stopping()) return;
    try {
        Session* s = sessions_.find(key);
        if (!s) return;  // the session ended meanwhile
        s->suspended = false;
        if (finish) {
            try {
                finish();
            } catch (const std::exception& e) {
                log_error("sign-in failed: {}", e.what());
            }
        }
        // The null work starts the loop at the deferred messages. If one of them is another
        // login_ext, it goes back to the worker and the session is suspended once more.
        run_session(lk, key, nullptr);  // the messages that waited behind it
        sessions_.refresh_link(key);
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

// ---- timers and shutdown

void Hub::under_lock(const std::function<void()>& work) {
    const SendBatch batch;
    Lock lk = lock_all();
    // Work handed in after the shutdown began is dropped without a word, so callers must not count
    // on it having run.
    if (sessions_.stopping()) return;
    try {
        work();
        // Skipped when the work throws; what it left unsettled waits for the next event.
        settle();
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
}

void Hub::start() {
    Lock lk = lock_all();
    if (push_) {
        push_->start();
        // Run once here, since the first sweep in tick() is a minute away.
        push_->maintain(unix_now());
    }
    const std::lock_guard timer(tick_mutex_);
    ticking_ = true;
    tick_ = std::make_unique<asio::steady_timer>(io_);
    tick_->expires_after(config_.counts_interval);
    tick_->async_wait([this](const std::error_code& ec) {
        if (!ec) tick();
    });
}

void Hub::tick() {
    // Each shard sends its own sessions the counts, in turn with its other work, so that the
    // round stops no shard but for its own part; with no shard threads, all under every lock.
    const bool shards_run = shards_.wakes();
    if (shards_run) {
        for (int shard = 0; shard < static_cast<int>(shards_.size()); ++shard)
            shards_.post(shard, [this, shard] { sessions_.broadcast_counts(shard); });
    }
    const auto now = Clock::now();
    // With the default interval of one second, about every sixtieth tick sweeps; with an interval
    // longer than a minute, each tick does.
    const bool sweep = now - last_sweep_ >= std::chrono::seconds(60);
    // With shard threads running and no sweep due, the tick takes no hub lock at all.
    if (sweep || !shards_run) {
        under_lock([&] {
            if (!shards_run) sessions_.broadcast_counts_everywhere();
            if (sweep) {
                last_sweep_ = now;
                accounts_.limiter().sweep(now);
                lobby_.expire(now);
                if (push_) push_->maintain(unix_now());
            }
        });
    }
    const std::lock_guard timer(tick_mutex_);
    // Cancelling the timer does not stop a tick that is already running; without this test such a
    // tick would arm the timer again after the shutdown.
    if (!ticking_) return;
    tick_->expires_after(config_.counts_interval);
    tick_->async_wait([this](const std::error_code& ec) {
        if (!ec) tick();
    });
}

void Hub::shutdown() {
    const SendBatch batch;
    Lock lk = lock_all();
    // A second call ends here, so the parts are stopped only once.
    if (sessions_.stopping()) return;
    {
        // The order is shard locks first, then this mutex, as in start(). tick() takes the mutex
        // only after under_lock() has returned, so the two cannot wait for each other.
        const std::lock_guard timer(tick_mutex_);
        ticking_ = false;
        if (tick_) tick_->cancel();
    }
    // The sources of new work, timers, push and worker, are stopped before the sessions
    // themselves.
    matches_.stop_timers();
    if (push_) push_->stop();
    if (worker_) worker_->close();
    sessions_.shutdown();
    log_info("hub stopped: {} sessions closed", sessions_.size());
}

Hub::Stats Hub::stats() {
    // All figures are read under the same locks and after pending work has run, so they fit
    // together.
    Lock lk = lock_all();
    Stats st;
    st.sessions = sessions_.size();
    st.attached = sessions_.attached();
    st.signed_in = sessions_.signed_in();
    st.scatto = lobby_.scatto_count();
    st.matches = matches_.count();
    st.messages_in = sessions_.messages_in();
    st.messages_out = sessions_.messages_out();
    return st;
}

std::pair<std::int64_t, std::int64_t> Hub::trade_counts(std::int64_t connected_elsewhere,
                                                        std::int64_t scatto_elsewhere) {
    // Counters only, read and written without the hub's locks: the node's round must not stop
    // every shard a few times a second.
    sessions_.set_counts_elsewhere(connected_elsewhere, scatto_elsewhere);
    return {static_cast<std::int64_t>(sessions_.signed_in()),
            static_cast<std::int64_t>(lobby_.scatto_count())};
}

// ---- the cluster's accounts

void Hub::set_account_out(std::string node, AccountDirectory::Out out) {
    Lock lk = lock_all();
    directory_.set_out(std::move(node), std::move(out));
}

// True means the news is dealt with, which includes being ignored: the hub is stopping, has no
// cluster, or hears its own news. False means every lock is needed and nothing has been changed,
// so account_news() can start over with the same news.
bool Hub::presence_news(const AccountNews& n) {
    using K = AccountNews::Kind;
    if (n.kind != K::online && n.kind != K::offline && n.kind != K::free && n.kind != K::busy) {
        return false;
    }
    // Under the first shard's lock: the only one but every lock under which the directory's
    // entries of other nodes change or are read (account_directory.hpp).
    const SendBatch batch;
    shards_.lock_one(0);
    bool done = true;
    try {
        if (!sessions_.stopping() && directory_.clustered() && n.node != directory_.node()) {
            // Bound here as well: the claims crossed, which takes every lock to settle.
            done = !(n.kind == K::online && sessions_.bound_to(n.account));
            if (done) remote_presence(n);
        }
    } catch (const std::exception& e) {
        log_error("hub: {}", e.what());
    }
    shards_.unlock_one(0);
    // When it is not done, account_news() goes on to take every lock itself.
    if (done) settle_if_needed();
    return done;
}

void Hub::remote_presence(const AccountNews& n) {
    using K = AccountNews::Kind;
    switch (n.kind) {
        case K::online:
            // Viewers are told only if the directory reports that its entry changed, so repeated
            // news stays silent.
            if (directory_.set_remote(n.account, {n.node, n.stamp, n.busy})) {
                friend_lists_.remote_changed(n.account, false);
            }
            break;
        case K::offline:
            if (directory_.drop_remote(n.account, n.node)) {
                friend_lists_.remote_changed(n.account, false);
            }
            break;
        case K::free:
        case K::busy: {
            const auto* r = directory_.remote(n.account);
            // Only the node that holds the account may change its state. Late news from a node the
            // player has left is ignored, and so is a state already known.
            if (!r || r->node != n.node || r->busy == (n.kind == K::busy)) break;
            // The old stamp is kept because free and busy news carry none: announce_free() does
            // not set it.
            directory_.set_remote(n.account, {n.node, r->stamp, n.kind == K::busy});
            friend_lists_.remote_changed(n.account, true);
            break;
        }
        default:
            break;
    }
}

void Hub::account_news(const AccountNews& n) {
    // Presence alone needs no other shard; a claim or a snapshot may end sessions anywhere.
    if (shards_.wakes() && presence_news(n)) return;
    Lock lk = lock_all();
    if (!directory_.clustered() || n.node == directory_.node()) return;
    using K = AccountNews::Kind;
    switch (n.kind) {
        case K::claim:
            sign_in_.remote_claim(n.account, n.stamp, n.node);
            break;
        case K::online:
            // Bound here as well (the claims crossed while the bus was away): the same order
            // as for claims settles who keeps it.
            if (sessions_.bound_to(n.account)) sign_in_.remote_claim(n.account, n.stamp, n.node);
            // Still bound after the claims were settled means the session here won, so the other
            // node's word is not recorded.
            if (sessions_.bound_to(n.account)) break;
            remote_presence(n);
            break;
        case K::offline:
        case K::free:
        case K::busy:
            remote_presence(n);
            break;
        // Replaces what is known of one node without repeating what viewers already see. Say the
        // directory has accounts 5 and 7 for the node and the snapshot lists 5, now busy, and 6:
        // friends of 5 hear only busy, friends of 6 hear online and then free or busy, and friends
        // of 7 hear offline once the last part is in.
        case K::snapshot: {
            // The parts of one snapshot come in order (one subject, one publisher); part 0
            // starts it again, whatever was lost before.
            auto& listed = snapshot_listed_[n.node];
            if (n.part == 0) listed.clear();
            for (const auto& e : n.entries) {
                // Listed even if the account turns out to be kept here, as the set records what
                // the node named, not what was accepted.
                listed.insert(e.account);
                if (sessions_.bound_to(e.account))
                    sign_in_.remote_claim(e.account, e.stamp, n.node);
                if (sessions_.bound_to(e.account)) continue;
                // Must be read before set_remote(), which creates the entry and would make every
                // account look known.
                const bool was_online = directory_.remote(e.account) != nullptr;
                if (directory_.set_remote(e.account, {n.node, e.stamp, e.busy})) {
                    friend_lists_.remote_changed(e.account, was_online);
                }
            }
            // An account missing so far may still come in a later part, so none is dropped before
            // the last one. If that part is lost, the set stays until the next part 0 clears it.
            if (!n.last) break;
            for (const auto account : directory_.accounts_of(n.node)) {
                if (listed.count(account) == 0 && directory_.drop_remote(account, n.node)) {
                    friend_lists_.remote_changed(account, false);
                }
            }
            snapshot_listed_.erase(n.node);
            break;
        }
    }
    friend_lists_.pace();
}

void Hub::node_down(const std::string& node) {
    under_lock([&] {
        snapshot_listed_.erase(node);
        // For friends here, each player of the lost node goes offline just as if that node had
        // said so.
        for (const auto account : directory_.accounts_of(node)) {
            if (directory_.drop_remote(account, node)) friend_lists_.remote_changed(account, false);
        }
        if (cluster_play_) cluster_play_->node_down(node);
    });
}

void Hub::announce_accounts() {
    // Holding every lock keeps a sign-in or a match start from falling between building the
    // snapshot and sending it.
    Lock lk = lock_all();
    for (auto& n : directory_.snapshot_news()) directory_.say(std::move(n));
}

// ---- the Scatto room and matches across nodes

void Hub::join_cluster(std::string self, ClusterPlay::Publish publish) {
    Lock lk = lock_all();
    cluster_play_ =
        std::make_unique<ClusterPlay>(std::move(self), std::move(publish), sessions_, friend_lists_,
                                      lobby_, matches_, directory_, shards_);
    // The callbacks below keep this bare pointer, so the play must not be destroyed while they are
    // in place. That is why leave_cluster() detaches it instead of resetting it.
    auto* play = cluster_play_.get();
    // Through the play's publish, so that leave_cluster() silences these too.
    play->handle("invite.", [this](const std::string& kind, const std::string& data) {
        rooms_.cluster_message(kind, data);
    });
    play->handle("friend.", [this](const std::string& kind, const std::string& data) {
        friend_lists_.cluster_message(kind, data);
    });
    friend_lists_.set_forward(
        [play](const std::string& node, const std::string& kind, std::string data) {
            play->publish(node, kind, std::move(data));
        });
    matches_.set_relay(
        {[play](const RemoteSeat& seat, std::uint64_t match, std::uint64_t n, const OutMessage& m,
                int owner) { play->relay_event(seat, match, n, m, owner); },
         [play](const RemoteSeat& seat, std::uint64_t match, std::uint64_t n, int owner) {
             play->relay_end(seat, match, n, owner);
         },
         [play](Session& s, const std::string& what) { return play->command(s, what); },
         [play](std::uint64_t match) { return play->relayed_owner(match); }});
    rooms_.set_cluster(play);
}

void Hub::leave_cluster() {
    Lock lk = lock_all();
    if (cluster_play_) cluster_play_->detach();
}

void Hub::cluster_peers(std::vector<std::string> live) {
    under_lock([&] {
        if (cluster_play_) cluster_play_->live_nodes(std::move(live));
    });
}

void Hub::cluster_message(const std::string& kind, const std::string& data) {
    // A match's words go to the shard that plays it; the rest takes every lock. The play is
    // made before the node subscribes and lives as long as the hub.
    if (cluster_play_ && shards_.wakes() && cluster_play_->post_to_shard(kind, data)) return;
    // Goes through under_lock() so that a message that does not parse is logged there and does not
    // reach the bus thread as an exception.
    under_lock([&] {
        if (cluster_play_) cluster_play_->message(kind, data);
    });
}

void Hub::cluster_tick() {
    if (!cluster_play_) return;
    const bool shards_run = shards_.wakes();
    if (shards_run) {
        for (int shard = 0; shard < static_cast<int>(shards_.size()); ++shard) {
            shards_.post(shard, [this, shard] { cluster_play_->tick_shard(shard); });
        }
    }
    // The shards have their own part by now; the part that needs every lock waits until the play
    // says it is due.
    if (shards_run && !cluster_play_->due(ClusterPlay::Clock::now())) return;
    // The argument is true when no shard thread has been given its part, so the play must cover
    // the shards in this call.
    under_lock([&] { cluster_play_->tick(!shards_run); });
}

bool Hub::set_cluster_test_hook(ClusterPlay::TestHook hook) {
    Lock lk = lock_all();
    if (!cluster_play_) return false;
    cluster_play_->set_test_hook(std::move(hook));
    return true;
}

bool Hub::drop_connection(const std::string& connection_id) {
    Lock lk = lock_all();
    return sessions_.drop_connection(connection_id);
}

void Hub::set_shard_contexts(std::vector<asio::io_context*> contexts) {
    // The index of a context is the number of its shard, so the counts must match. Otherwise no
    // wake function is set.
    if (contexts.size() != shards_.size()) return;  // posted work waits for every lock
    shards_.set_wake([this, contexts = std::move(contexts)](int shard) {
        // asio::post does not run the handler inside the call, which matters because the poster
        // may hold a shard lock that run_posted() is about to take. The hub must outlive the
        // handlers queued here, as they hold `this`.
        asio::post(*contexts[static_cast<std::size_t>(shard)],
                   [this, shard] { run_posted(shard); });
    });
}

int Hub::shard_of(std::uint64_t account) {
    Lock lk = lock_all();
    const Session* s = sessions_.bound_to(account);
    // -1 stands for an account with no session on this node; 0 is a real shard.
    return s ? s->shard : -1;
}

bool Hub::run_on_shard(int shard, std::function<void()> work) {
    // With four shards, 0 to 3 are accepted and 4 is refused. Without shard threads the work is
    // refused as well, rather than left until something takes every lock.
    if (shard < 0 || shard >= static_cast<int>(shards_.size()) || !shards_.wakes()) return false;
    shards_.post(shard, std::move(work));
    return true;
}

void Hub::set_match_hook(std::function<void(Match&)> hook) {
    Lock lk = lock_all();
    matches_.set_hook(std::move(hook));
}

std::vector<PushRow> Hub::pushes_for(std::uint64_t account) {
    // Pending shard work runs first, so notifications it stores are part of the answer.
    Lock lk = lock_all();
    return storage_.pushes_for(account);
}

}  // namespace pig::server
