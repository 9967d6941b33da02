// The nodes of one pig-server cluster over the bus: who this node is, which other nodes are
// alive, and the player counts of all of them.
//
// Subjects (C is the cluster's name, N a node's; both are names as valid_name() says):
//   pig.C.node.N         N's heartbeats and its goodbye. Every node subscribes to pig.C.node.*.
//   pig.C.to.N.KIND      for node N only, e.g. a match's events relayed from the node that owns
//                        the match to the other seat's node, or an invitation to one of N's
//                        players. N subscribes to pig.C.to.N.>.
//   pig.C.all.KIND       for every node: presence, the Scatto room, friend events. Every node
//                        subscribes to pig.C.all.>.
// This file uses only the first; the other two are named here so that every subject of the
// cluster is in one table.
//
// Messages are small JSON objects:
//   heartbeat  {"k":"hb","i":INCARNATION,"c":[CONNECTED,SCATTO]}
//   goodbye    {"k":"bye","i":INCARNATION}
// The incarnation tells a node that restarted under the same name from the one that was there
// before: a new one means the old one is down (its sessions are gone), then the new one is up.
//
// A peer is up from its first heartbeat; it is down, reported once, when it says goodbye or
// when no heartbeat came for `down_after`. Losing the bus is no exception: after `down_after`
// every peer is down for us, as we are for them, so both sides end what they shared. A peer
// heard again after that is up again.
//
// Threads: every call, and every callback, on the bus's executor.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bus.hpp"

namespace pig::server {

// A cluster's or a node's name: 1 to 64 of A-Z a-z 0-9 - _ (one subject token).
bool valid_name(std::string_view name);

class ClusterSubjects {
  public:
    explicit ClusterSubjects(std::string cluster);
    std::string node(std::string_view node) const;
    std::string nodes() const;
    std::string to(std::string_view node, std::string_view kind) const;
    std::string inbox(std::string_view node) const;
    std::string all(std::string_view kind) const;
    std::string everyone() const;

  private:
    std::string prefix_;  // "pig.C."
};

struct PlayerCounts {
    std::int64_t connected = 0;
    std::int64_t scatto = 0;
    bool operator==(const PlayerCounts&) const = default;
};

struct ClusterOptions {
    std::string cluster = "main";
    std::string node;
    std::chrono::milliseconds heartbeat_every{1000};
    std::chrono::milliseconds down_after{5000};
    // Made at random when empty; tests give their own.
    std::string incarnation;
};

class Cluster {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using NodeHandler = std::function<void(const std::string& node)>;

    // The bus must outlive the cluster. Throws std::invalid_argument for a bad name.
    Cluster(Bus& bus, ClusterOptions options, Clock clock = {});
    // Says goodbye when started and not said yet.
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    void on_node_up(NodeHandler h) { on_up_ = std::move(h); }
    void on_node_down(NodeHandler h) { on_down_ = std::move(h); }

    // Listens to the other nodes and announces this one.
    void start();
    // Call it often (the hub's periodic work): sends the heartbeat when due or when the counts
    // changed, and reports the peers that stayed silent too long.
    void tick();
    // Tells the others this node is going; no heartbeat follows. Then flush or close the bus.
    void goodbye();

    void set_counts(PlayerCounts counts) { counts_ = counts; }

    const std::string& name() const { return options_.node; }
    const ClusterSubjects& subjects() const { return subjects_; }
    // The other nodes that are up, by name.
    std::vector<std::string> live_nodes() const;
    bool is_live(const std::string& node) const { return peers_.count(node) != 0; }
    // This node's counts and those of every live peer, summed.
    PlayerCounts total() const;

  private:
    struct Peer {
        std::string incarnation;
        PlayerCounts counts;
        std::chrono::steady_clock::time_point last_heard;
    };

    void on_message(const BusMessage& m);
    void heartbeat();
    void down(const std::string& node);

    Bus& bus_;
    ClusterOptions options_;
    Clock clock_;
    ClusterSubjects subjects_;
    NodeHandler on_up_;
    NodeHandler on_down_;
    PlayerCounts counts_;
    PlayerCounts sent_counts_;
    std::chrono::steady_clock::time_point last_sent_{};
    bool started_ = false;
    bool said_goodbye_ = false;
    bool warned_twin_ = false;
    std::map<std::string, Peer> peers_;
    Subscription sub_;
};

}  // namespace pig::server
