/*
 * Delivers messages between the endpoints that share one LocalCore. publish() picks the matching
 * subscriptions under the core's mutex, then posts one task per subscription to its endpoint's
 * executor, so handlers do not run inside publish(). Tasks hold shared pointers and check the
 * flags when they run, so a bus or subscription may go while messages are still queued.
 */
#include "local_bus.hpp"

#include <asio/post.hpp>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pig::server::detail {

// Shared by the bus, its subscriptions and the posted tasks, so it can outlive the LocalBus
// itself.
struct LocalEndpoint {
    asio::any_io_executor executor;
    std::atomic<bool> open{true};
};

struct LocalSub {
    std::string pattern;
    Bus::Handler handler;
    std::shared_ptr<LocalEndpoint> endpoint;
    std::atomic<bool> active{true};
};

// The mutex guards both the id counter and the list. The flags in subscriptions and endpoints are
// atomic because delivery tasks read them without it.
struct LocalCore {
    std::mutex mutex;
    std::uint64_t next_id = 1;
    // In subscription order, which is also the order a message visits them.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<LocalSub>>> subs;
};

}  // namespace pig::server::detail

namespace pig::server {

using detail::LocalSub;

LocalNetwork::LocalNetwork() : core_(std::make_shared<detail::LocalCore>()) {}

LocalBus::LocalBus(const LocalNetwork& network, asio::any_io_executor executor,
                   EventHandler on_event)
    : core_(network.core_), self_(std::make_shared<detail::LocalEndpoint>()) {
    self_->executor = std::move(executor);
    if (on_event) {
        // Captures the endpoint rather than the bus, which may be destroyed before the task runs;
        // a bus closed by then reports nothing.
        asio::post(self_->executor, [self = self_, on_event = std::move(on_event)] {
            if (self->open) on_event(BusEvent::connected);
        });
    }
}

LocalBus::~LocalBus() {
    close();
}

bool LocalBus::publish(std::string_view subject, std::string_view data, std::string_view reply) {
    if (!self_->open || !valid_subject(subject) || (!reply.empty() && !valid_subject(reply))) {
        return false;
    }
    // Collected under the lock and posted after it; the shared pointers keep a subscription alive
    // if it is removed in between.
    std::vector<std::shared_ptr<LocalSub>> to;
    bool no_responders = false;
    {
        std::lock_guard lock(core_->mutex);
        for (const auto& [id, sub] : core_->subs) {
            if (subject_matches(sub->pattern, subject)) to.push_back(sub);
        }
        // As a NATS server does: the notice goes back to the asking connection only.
        if (to.empty() && !reply.empty()) {
            no_responders = true;
            for (const auto& [id, sub] : core_->subs) {
                if (sub->endpoint == self_ && subject_matches(sub->pattern, reply)) {
                    to.push_back(sub);
                }
            }
        }
    }
    BusMessage m;
    if (no_responders) {
        m.subject = std::string(reply);
        m.no_responders = true;
    } else {
        m = BusMessage{std::string(subject), std::string(data), std::string(reply)};
    }
    // Posted in publishing order while still on the publisher's thread: that keeps one
    // publisher's order per subscription, as a NATS connection does.
    for (auto& sub : to) {
        // Copied first, because the lambda below moves sub away and the order in which call
        // arguments are evaluated is not fixed.
        auto executor = sub->endpoint->executor;
        asio::post(executor, [sub = std::move(sub), m] {
            // Checked at delivery, so a message queued before an unsubscribe or close is dropped
            // if its task starts afterwards.
            if (sub->active && sub->endpoint->open) sub->handler(m);
        });
    }
    return true;
}

Subscription LocalBus::subscribe(std::string_view pattern, Handler handler) {
    if (!valid_pattern(pattern)) {
        throw std::invalid_argument("bus: not a subject pattern: " + std::string(pattern));
    }
    // A closed bus yields an empty Subscription, whereas a bad pattern throws even then, as it is
    // checked first.
    if (!self_->open) return {};
    auto sub = std::make_shared<LocalSub>();
    sub->pattern = std::string(pattern);
    sub->handler = std::move(handler);
    sub->endpoint = self_;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(core_->mutex);
        id = core_->next_id++;
        core_->subs.emplace_back(id, sub);
    }
    // The weak pointer lets a Subscription outlive the network. Clearing the flag first stops
    // queued messages even when the core is gone.
    return Subscription([core = std::weak_ptr(core_), sub, id] {
        sub->active = false;
        if (const auto c = core.lock()) {
            std::lock_guard lock(c->mutex);
            std::erase_if(c->subs, [id](const auto& entry) { return entry.first == id; });
        }
    });
}

asio::any_io_executor LocalBus::executor() const {
    return self_->executor;
}

bool LocalBus::connected() const {
    return self_->open;
}

bool LocalBus::flush(std::chrono::milliseconds) {
    // Delivery is handed over inside publish(): once it returned, nothing is in flight.
    return self_->open;
}

void LocalBus::close() {
    // Only the first call does the removal, so the destructor may follow an explicit close().
    if (!self_->open.exchange(false)) return;
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->subs, [this](const auto& entry) {
        if (entry.second->endpoint != self_) return false;
        entry.second->active = false;
        return true;
    });
}

}  // namespace pig::server
