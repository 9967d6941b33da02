// Sections: the URL; the shared state and the library's callbacks; the bus.
#include "nats_bus.hpp"

#include <nats/nats.h>

#include <asio/post.hpp>
#include <atomic>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>

#include "log/log.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

// ---- the URL

std::string redact_url(std::string_view url) {
    std::string out;
    std::size_t start = 0;
    while (start <= url.size()) {
        auto end = url.find(',', start);
        if (end == std::string_view::npos) end = url.size();
        std::string_view one = url.substr(start, end - start);
        const auto scheme = one.find("://");
        const auto host_from = scheme == std::string_view::npos ? 0 : scheme + 3;
        const auto path = one.find('/', host_from);
        const auto at = one.rfind('@', path == std::string_view::npos ? one.size() : path);
        if (at != std::string_view::npos && at >= host_from) {
            out.append(one.substr(0, host_from)).append("***").append(one.substr(at));
        } else {
            out.append(one);
        }
        if (end == url.size()) break;
        out.push_back(',');
        start = end + 1;
    }
    return out;
}

namespace {

// Every address in the list is nats://[CREDENTIALS@]HOST[:PORT]; the library would take a
// bare word for a host name and keep trying it for ever.
bool usable_url(std::string_view url) {
    std::size_t start = 0;
    for (;;) {
        auto end = url.find(',', start);
        if (end == std::string_view::npos) end = url.size();
        auto one = url.substr(start, end - start);
        if (one.substr(0, 7) != "nats://") return false;
        one.remove_prefix(7);
        if (const auto at = one.rfind('@'); at != std::string_view::npos) one.remove_prefix(at + 1);
        if (one.empty() || one.front() == ':' || one.front() == '/') return false;
        if (end == url.size()) return true;
        start = end + 1;
    }
}

}  // namespace

// ---- the shared state and the library's callbacks

namespace detail {

struct NatsCore : std::enable_shared_from_this<NatsCore> {
    asio::any_io_executor executor;
    Bus::EventHandler on_event;
    std::string shown_url;
    std::chrono::milliseconds reconnect_min{};
    std::chrono::milliseconds reconnect_max{};
    std::atomic<bool> open{true};
    std::atomic<bool> connected{false};
    std::atomic<bool> ever_connected{false};
    std::atomic<bool> publish_failing{false};
    // Holds the core while the library may call back; released by the "closed" callback.
    std::shared_ptr<NatsCore> keep;

    void report(BusEvent e) {
        log_info("bus: {} {}", bus_event_name(e), shown_url);
        if (!on_event) return;
        asio::post(executor, [self = shared_from_this(), e] {
            if (self->open) self->on_event(e);
        });
    }
};

struct NatsSub : std::enable_shared_from_this<NatsSub> {
    std::shared_ptr<NatsCore> core;
    Bus::Handler handler;
    std::atomic<bool> active{true};
    natsSubscription* sub = nullptr;
    // Holds the subscription's state while its delivery thread may call back; released once
    // the library says the last call is over.
    std::shared_ptr<NatsSub> keep;
};

}  // namespace detail

namespace {

using detail::NatsCore;
using detail::NatsSub;

void on_connected(natsConnection*, void* closure) {
    auto* core = static_cast<NatsCore*>(closure);
    core->connected = true;
    const bool again = core->ever_connected.exchange(true);
    core->report(again ? BusEvent::back : BusEvent::connected);
}

void on_disconnected(natsConnection*, void* closure) {
    auto* core = static_cast<NatsCore*>(closure);
    if (core->connected.exchange(false) && core->open) core->report(BusEvent::lost);
}

void on_closed(natsConnection*, void* closure) {
    auto* core = static_cast<NatsCore*>(closure);
    core->connected = false;
    auto last = std::move(core->keep);  // the core may end here, with this callback
}

void on_async_error(natsConnection*, natsSubscription*, natsStatus err, void* closure) {
    auto* core = static_cast<NatsCore*>(closure);
    log_error("bus: {} ({})", natsStatus_GetText(err), core->shown_url);
}

int64_t reconnect_delay(natsConnection*, int attempts, void* closure) {
    auto* core = static_cast<NatsCore*>(closure);
    const auto min = core->reconnect_min.count();
    const auto max = std::max(core->reconnect_max.count(), min);
    auto delay = min;
    for (int i = 1; i < attempts && delay < max; ++i) delay *= 2;
    delay = std::min(delay, max);
    // Only spreads nodes apart; its quality does not matter.
    thread_local std::minstd_rand jitter{std::random_device{}()};
    const auto spread = delay / 5;
    if (spread > 0) delay += static_cast<int64_t>(jitter() % static_cast<unsigned>(spread + 1));
    return delay;
}

void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    auto* state = static_cast<NatsSub*>(closure);
    BusMessage m;
    m.subject = natsMsg_GetSubject(msg);
    if (const char* reply = natsMsg_GetReply(msg)) m.reply = reply;
    m.no_responders = natsMsg_IsNoResponders(msg);
    if (const char* data = natsMsg_GetData(msg)) {
        m.data.assign(data, static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    }
    natsMsg_Destroy(msg);
    if (!state->active) return;
    auto executor = state->core->executor;
    asio::post(executor, [self = state->shared_from_this(), m = std::move(m)] {
        if (self->active && self->core->open) self->handler(m);
    });
}

void on_subscription_done(void* closure) {
    auto* state = static_cast<NatsSub*>(closure);
    auto last = std::move(state->keep);
}

struct OptionsDeleter {
    void operator()(natsOptions* o) const { natsOptions_Destroy(o); }
};

}  // namespace

// ---- the bus

NatsBus::NatsBus(NatsBusOptions options, asio::any_io_executor executor, EventHandler on_event)
    : core_(std::make_shared<NatsCore>()) {
    core_->executor = std::move(executor);
    core_->on_event = std::move(on_event);
    core_->shown_url = redact_url(options.url);
    core_->reconnect_min = std::max(options.reconnect_min, std::chrono::milliseconds(1));
    core_->reconnect_max = options.reconnect_max;

    if (!usable_url(options.url)) {
        throw std::invalid_argument("bus: not a nats:// URL: " + core_->shown_url);
    }
    natsOptions* raw = nullptr;
    if (natsOptions_Create(&raw) != NATS_OK) throw std::runtime_error("bus: no memory");
    std::unique_ptr<natsOptions, OptionsDeleter> opts(raw);
    void* closure = core_.get();
    natsStatus s = natsOptions_SetURL(opts.get(), options.url.c_str());
    if (s == NATS_OK && !options.name.empty())
        s = natsOptions_SetName(opts.get(), options.name.c_str());
    if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts.get(), -1);
    if (s == NATS_OK) s = natsOptions_SetCustomReconnectDelay(opts.get(), reconnect_delay, closure);
    if (s == NATS_OK) s = natsOptions_SetPingInterval(opts.get(), options.ping_interval.count());
    if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(opts.get(), 2);
    if (s == NATS_OK)
        s = natsOptions_SetRetryOnFailedConnect(opts.get(), true, on_connected, closure);
    if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(opts.get(), on_disconnected, closure);
    if (s == NATS_OK) s = natsOptions_SetReconnectedCB(opts.get(), on_connected, closure);
    if (s == NATS_OK) s = natsOptions_SetClosedCB(opts.get(), on_closed, closure);
    if (s == NATS_OK) s = natsOptions_SetErrorHandler(opts.get(), on_async_error, closure);
    if (s != NATS_OK) {
        // Only the URL can be refused here; its text is not repeated (it may hold a password).
        throw std::invalid_argument(std::string("bus: cannot use the URL ") + core_->shown_url +
                                    ": " + natsStatus_GetText(s));
    }

    core_->keep = core_;
    s = natsConnection_Connect(&nc_, opts.get());
    if (s == NATS_OK) {
        on_connected(nc_, closure);
    } else if (s == NATS_NOT_YET_CONNECTED) {
        log_info("bus: {} not reachable yet; trying again", core_->shown_url);
    } else {
        core_->keep.reset();
        if (nc_) natsConnection_Destroy(nc_);
        nc_ = nullptr;
        throw std::invalid_argument(std::string("bus: cannot connect to ") + core_->shown_url +
                                    ": " + natsStatus_GetText(s));
    }
}

NatsBus::~NatsBus() {
    close();
    natsConnection_Destroy(nc_);
}

bool NatsBus::publish(std::string_view subject, std::string_view data, std::string_view reply) {
    if (!core_->open || !valid_subject(subject) || (!reply.empty() && !valid_subject(reply)) ||
        data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    const std::string subj(subject);
    const auto len = static_cast<int>(data.size());
    const natsStatus s = reply.empty()
                             ? natsConnection_Publish(nc_, subj.c_str(), data.data(), len)
                             : natsConnection_PublishRequest(
                                   nc_, subj.c_str(), std::string(reply).c_str(), data.data(), len);
    if (s == NATS_OK) {
        core_->publish_failing = false;
        return true;
    }
    // One line per run of failures: a long outage must not flood the log.
    if (!core_->publish_failing.exchange(true)) {
        log_error("bus: publishing fails ({}); quiet until it works again", natsStatus_GetText(s));
    }
    return false;
}

Subscription NatsBus::subscribe(std::string_view pattern, Handler handler) {
    if (!valid_pattern(pattern)) {
        throw std::invalid_argument("bus: not a subject pattern: " + std::string(pattern));
    }
    if (!core_->open) return {};
    auto state = std::make_shared<NatsSub>();
    state->core = core_;
    state->handler = std::move(handler);
    state->keep = state;
    const std::string subj(pattern);
    natsStatus s =
        natsConnection_Subscribe(&state->sub, nc_, subj.c_str(), on_message, state.get());
    if (s != NATS_OK) {
        state->keep.reset();
        log_error("bus: cannot subscribe to {}: {}", subj, natsStatus_GetText(s));
        return {};
    }
    // Should the connection close in between, the state is left held: the library might
    // still be in a last call.
    natsSubscription_SetOnCompleteCB(state->sub, on_subscription_done, state.get());
    return Subscription([state] {
        state->active = false;
        natsSubscription_Unsubscribe(state->sub);
        natsSubscription_Destroy(state->sub);
    });
}

asio::any_io_executor NatsBus::executor() const {
    return core_->executor;
}

bool NatsBus::connected() const {
    return core_->open && core_->connected;
}

bool NatsBus::flush(std::chrono::milliseconds timeout) {
    if (!core_->open || !core_->connected) return false;
    return natsConnection_FlushTimeout(nc_, std::max<int64_t>(timeout.count(), 1)) == NATS_OK;
}

void NatsBus::close() {
    if (!core_->open.exchange(false)) return;
    // What was published just before (a goodbye) should still go out.
    if (core_->connected) natsConnection_FlushTimeout(nc_, 1000);
    natsConnection_Close(nc_);
    log_info("bus: closed {}", core_->shown_url);
}

}  // namespace pig::server
