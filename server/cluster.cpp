/*
 * Keeps a table of the other nodes, fed by the JSON heartbeats and goodbyes that arrive on the
 * cluster's node subjects, and publishes this node's own. start() subscribes and sends the first
 * heartbeat; after that tick() has to be called regularly, since it is what notices silent peers
 * and sends the heartbeats that fall due. Incoming messages and timeouts change peers_, and the up
 * and down handlers are called from there. Once goodbye() has run, later ticks and incoming
 * messages are ignored.
 */
#include "cluster.hpp"

#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "log/log.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

// Dots, `*` and `>` are refused, so a name can neither split into two subject tokens nor act as a
// wildcard; on_message() relies on this when it takes the last token as the node.
bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

ClusterSubjects::ClusterSubjects(std::string cluster) : prefix_("pig." + cluster + ".") {}

std::string ClusterSubjects::node(std::string_view node) const {
    return prefix_ + "node." + std::string(node);
}
std::string ClusterSubjects::nodes() const {
    return prefix_ + "node.*";
}
std::string ClusterSubjects::to(std::string_view node, std::string_view kind) const {
    return prefix_ + "to." + std::string(node) + "." + std::string(kind);
}
std::string ClusterSubjects::inbox(std::string_view node) const {
    return prefix_ + "to." + std::string(node) + ".>";
}
std::string ClusterSubjects::all(std::string_view kind) const {
    return prefix_ + "all." + std::string(kind);
}
std::string ClusterSubjects::everyone() const {
    return prefix_ + "all.>";
}

namespace {

std::string random_incarnation() {
    std::random_device rd;
    const std::uint64_t v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(16, '0');
    // Lowest nibble first, so the text reads backwards: 0x1a becomes "a1" and fourteen zeros. That
    // is fine, because incarnations are compared for equality and not for order.
    for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(i)] = hex[(v >> (4 * i)) & 0xf];
    return out;
}

}  // namespace

// subjects_ reads options_.cluster, so options_ must stay declared before it. A throw from the
// checks below leaves no object, so no destructor publishes a goodbye under a bad name.
Cluster::Cluster(Bus& bus, ClusterOptions options, Clock clock)
    : bus_(bus),
      options_(std::move(options)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      subjects_(options_.cluster) {
    if (!valid_name(options_.cluster)) throw std::invalid_argument("cluster: bad cluster name");
    if (!valid_name(options_.node)) throw std::invalid_argument("cluster: bad node name");
    if (options_.incarnation.empty()) options_.incarnation = random_incarnation();
}

Cluster::~Cluster() {
    if (started_ && !said_goodbye_) goodbye();
}

void Cluster::start() {
    if (started_) return;
    started_ = true;
    sub_ = bus_.subscribe(subjects_.nodes(), [this](const BusMessage& m) { on_message(m); });
    log_info("cluster: node {} of {} starting", options_.node, options_.cluster);
    heartbeat();
}

void Cluster::tick() {
    if (!started_ || said_goodbye_) return;
    const auto now = clock_();
    // Names are copied out first, because down() erases from peers_ and would invalidate the
    // iterator of the loop over it.
    std::vector<std::string> silent;
    for (const auto& [name, peer] : peers_) {
        // Strictly more than the limit: with the default 5000 ms, a peer last heard exactly 5000
        // ms ago is still up.
        if (now - peer.last_heard > options_.down_after) silent.push_back(name);
    }
    for (const auto& name : silent) {
        log_info("cluster: node {} silent for too long", name);
        down(name);
    }
    if (now - last_sent_ >= options_.heartbeat_every || counts_ != sent_counts_) heartbeat();
}

void Cluster::goodbye() {
    if (!started_ || said_goodbye_) return;
    said_goodbye_ = true;
    const nlohmann::json j = {{"k", "bye"}, {"i", options_.incarnation}};
    bus_.publish(subjects_.node(options_.node), j.dump());
    log_info("cluster: node {} leaving", options_.node);
}

std::vector<std::string> Cluster::live_nodes() const {
    std::vector<std::string> out;
    for (const auto& [name, peer] : peers_) out.push_back(name);
    return out;
}

PlayerCounts Cluster::total() const {
    PlayerCounts sum = counts_;
    for (const auto& [name, peer] : peers_) {
        sum.connected += peer.counts.connected;
        sum.scatto += peer.counts.scatto;
    }
    return sum;
}

void Cluster::heartbeat() {
    const nlohmann::json j = {
        {"k", "hb"}, {"i", options_.incarnation}, {"c", {counts_.connected, counts_.scatto}}};
    // Counted as sent even when the bus refused it: the next is due in one interval anyway.
    bus_.publish(subjects_.node(options_.node), j.dump());
    last_sent_ = clock_();
    sent_counts_ = counts_;
}

// The entry goes before the handler runs, so is_live() and total() called from the handler no
// longer count the node. `node` must not refer to the key inside peers_, which the erase destroys;
// both callers pass copies.
void Cluster::down(const std::string& node) {
    peers_.erase(node);
    log_info("cluster: node {} is down", node);
    if (on_down_) on_down_(node);
}

void Cluster::on_message(const BusMessage& m) {
    if (said_goodbye_) return;
    // Without a dot rfind() gives npos, and dot + 1 wraps to 0: the whole subject is then taken as
    // the name.
    const auto dot = m.subject.rfind('.');
    const std::string node = m.subject.substr(dot + 1);
    if (!valid_name(node)) return;
    const auto j = nlohmann::json::parse(m.data, nullptr, false);
    if (!j.is_object() || !j.contains("k") || !j["k"].is_string() || !j.contains("i") ||
        !j["i"].is_string()) {
        return;  // not ours, or from a newer node that we cannot read: ignored
    }
    const auto kind = j["k"].get<std::string>();
    const auto incarnation = j["i"].get<std::string>();
    if (node == options_.node) {
        if (incarnation != options_.incarnation && !warned_twin_) {
            warned_twin_ = true;
            log_error("cluster: another node also calls itself {}", node);
        }
        return;
    }
    const auto it = peers_.find(node);
    if (kind == "bye") {
        // The incarnation must match, or a late goodbye from an earlier run would take down the
        // node that has restarted since.
        if (it != peers_.end() && it->second.incarnation == incarnation) {
            log_info("cluster: node {} said goodbye", node);
            down(node);
        }
        return;
    }
    if (kind != "hb") return;
    // The conditional makes a temporary that the reference keeps alive; a missing "c" becomes null
    // and fails the array test below.
    const auto& c = j.contains("c") ? j["c"] : nlohmann::json();
    if (!c.is_array() || c.size() != 2 || !c[0].is_number_integer() || !c[1].is_number_integer() ||
        c[0].get<std::int64_t>() < 0 || c[1].get<std::int64_t>() < 0) {
        return;
    }
    const PlayerCounts counts{c[0].get<std::int64_t>(), c[1].get<std::int64_t>()};
    // A restart is reported as down, then up: down() erases the entry, so try_emplace() below adds
    // a new one and the up handler is called. `it` is invalid after this block.
    if (it != peers_.end() && it->second.incarnation != incarnation) {
        log_info("cluster: node {} started again", node);
        down(node);
    }
    auto [peer, added] = peers_.try_emplace(node);
    peer->second.incarnation = incarnation;
    peer->second.counts = counts;
    peer->second.last_heard = clock_();
    if (added) {
        log_info("cluster: node {} is up", node);
        if (on_up_) on_up_(node);
        // Lets the newcomer know us now rather than at our next heartbeat.
        heartbeat();
    }
}

}  // namespace pig::server
