#include "node.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <future>

#include "hub.hpp"
#include "log/log.hpp"
#include "nats_bus.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

Node::Node(const BusSettings& settings, Hub& hub, asio::io_context& io)
    : settings_(settings), hub_(hub), io_(io) {
    // Often enough that a silent peer is noticed soon after down_after and a change of counts
    // goes out well before the next heartbeat.
    every_ = std::clamp(settings_.heartbeat / 4, std::chrono::milliseconds(20),
                        std::chrono::milliseconds(250));
}

Node::~Node() {
    stop();
}

void Node::start() {
    NatsBusOptions options;
    options.url = settings_.url;
    options.name = settings_.node;
    bus_ = std::make_unique<NatsBus>(std::move(options), io_.get_executor(), [](BusEvent e) {
        if (e == BusEvent::lost) log_error("node: the bus is away; the other nodes go quiet");
    });
    ClusterOptions co;
    co.cluster = settings_.cluster;
    co.node = settings_.node;
    co.heartbeat_every = settings_.heartbeat;
    co.down_after = settings_.down_after;
    cluster_ = std::make_unique<Cluster>(*bus_, std::move(co));
    timer_ = std::make_unique<asio::steady_timer>(io_);
    // Before the first sign-in can bind an account here; the bus keeps what it is given
    // until it is connected.
    hub_.set_account_out(
        settings_.node,
        [bus = bus_.get(), subject = cluster_->subjects().all("acct")](const AccountNews& n) {
            bus->publish(subject, encode_account_news(n));
        });
    // The Scatto room and matches across nodes: publishing may happen on any thread.
    hub_.join_cluster(settings_.node,
                      [bus = bus_.get(), subjects = cluster_->subjects()](
                          const std::string& node, const std::string& kind, std::string data) {
                          bus->publish(subjects.to(node, kind), data);
                      });
    // The cluster lives on the io_context from here on.
    asio::post(io_, [this] {
        const auto inbox = cluster_->subjects().inbox(settings_.node);
        const auto prefix = inbox.substr(0, inbox.size() - 1);  // "pig.C.to.N."
        inbox_ = bus_->subscribe(inbox, [this, prefix](const BusMessage& m) {
            if (m.subject.size() <= prefix.size()) return;
            hub_.cluster_message(m.subject.substr(prefix.size()), m.data);
        });
        start_accounts();
        cluster_->start();
        round();
    });
    log_info("node {} of cluster {}: heartbeat every {} ms, down after {} ms", settings_.node,
             settings_.cluster, settings_.heartbeat.count(), settings_.down_after.count());
}

// ---- the cluster's accounts

void Node::start_accounts() {
    const std::string subject = cluster_->subjects().all("acct");
    // Before the first heartbeat: a peer that hears it answers with its accounts at once.
    accounts_sub_ = bus_->subscribe(subject, [this](const BusMessage& m) { on_account_news(m); });
    cluster_->on_node_up([this](const std::string&) { hub_.announce_accounts(); });
    cluster_->on_node_down([this](const std::string& node) { hub_.node_down(node); });
}

void Node::on_account_news(const BusMessage& m) {
    if (stopped_) return;
    const auto news = decode_account_news(m.data);
    if (!news) {
        if (!warned_news_) log_error("node: account news that does not parse; ignoring such");
        warned_news_ = true;
        return;
    }
    try {
        hub_.account_news(*news);
    } catch (const std::exception& e) {
        log_error("node: account news: {}", e.what());
    }
}

void Node::round() {
    if (stopped_) return;
    try {
        // Peers that went quiet leave the sum before it is passed on.
        cluster_->tick();
        const PlayerCounts all = cluster_->total();
        const auto [connected, scatto] =
            hub_.trade_counts(all.connected - mine_.connected, all.scatto - mine_.scatto);
        mine_ = {connected, scatto};
        if (auto live = cluster_->live_nodes(); live != peers_) {
            peers_ = live;
            hub_.cluster_peers(std::move(live));
        }
        // A change goes out with the next tick, ahead of the heartbeat that is due.
        cluster_->set_counts(mine_);
        hub_.cluster_tick();
    } catch (const std::exception& e) {
        log_error("node: {}", e.what());
    }
    schedule();
}

void Node::schedule() {
    timer_->expires_after(every_);
    timer_->async_wait([this](const std::error_code& ec) {
        if (!ec) round();
    });
}

void Node::stop() {
    if (!bus_ || closed_) return;
    closed_ = true;
    hub_.leave_cluster();
    // Shared: should the io thread be too late, it sets a promise nobody waits for any more.
    auto said = std::make_shared<std::promise<void>>();
    auto done = said->get_future();
    asio::post(io_, [this, said] {
        stopped_ = true;
        timer_->cancel();
        inbox_.reset();
        cluster_->goodbye();
        said->set_value();
    });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        log_error("node: the io thread did not answer; leaving without a goodbye");
    }
    // Sessions that end from here on are the others' to forget with this node.
    hub_.set_account_out({}, {});
    bus_->flush(std::chrono::milliseconds(1000));
    bus_->close();
}

}  // namespace pig::server
