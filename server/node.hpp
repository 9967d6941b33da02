// This server as one node of a cluster: its bus to the other nodes (NATS), its entry in the node
// directory (Cluster) and a periodic round on the hub's io_context that trades player counts
// with the hub: this node's go out in the heartbeats, the other live nodes' come back into the
// counts the hub sends its players.
//
// Threads: the bus's handlers, the cluster and the round all run on the one io_context given
// (run by one thread). start() and stop() are called from the thread that owns the Server.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bus.hpp"
#include "cluster.hpp"
#include "config.hpp"

namespace pig::server {

class Hub;

class Node {
  public:
    // The hub and the io_context must outlive the node. The settings are checked already
    // (check_bus_settings).
    Node(const BusSettings& settings, Hub& hub, asio::io_context& io);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Connects (in the background: a bus that is away is retried while the server runs),
    // announces this node and starts the round. Throws std::invalid_argument for a bus URL
    // the bus cannot use.
    void start();
    // Says goodbye on the io_context, waits until it has gone out (briefly) and closes the
    // bus. Call it while the io_context still runs; idempotent.
    void stop();

    // The bus and the cluster, for whatever comes to share more than counts. Used on the
    // io_context only.
    Bus& bus() { return *bus_; }
    Cluster& cluster() { return *cluster_; }

  private:
    void round();
    void schedule();

    // ---- the cluster's accounts: the hub's news out, the others' in
    void start_accounts();
    void on_account_news(const BusMessage& m);
    Subscription accounts_sub_;
    bool warned_news_ = false;
    // ----

    BusSettings settings_;
    Hub& hub_;
    asio::io_context& io_;
    std::unique_ptr<Bus> bus_;
    std::unique_ptr<Cluster> cluster_;
    std::unique_ptr<asio::steady_timer> timer_;
    std::chrono::milliseconds every_{250};
    PlayerCounts mine_;  // as last set in the cluster
    // The Scatto room and matches across nodes: what comes for this node, and the peers the
    // hub was last told of.
    Subscription inbox_;
    std::vector<std::string> peers_;
    bool stopped_ = false;  // on the io_context
    bool closed_ = false;   // on the owner's thread
};

}  // namespace pig::server
