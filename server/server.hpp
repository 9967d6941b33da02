// The whole server in one object: storage, hub, io threads and listener. pig-server's main, the
// end-to-end tests and the load generator all run it this way.
#pragma once

#include <memory>

#include "config.hpp"
#include "hub.hpp"
#include "node.hpp"
#include "storage.hpp"
#include "tcp_server.hpp"

namespace pig::server {

class Server {
  public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the database, binds and starts the threads, and with a bus joins the other nodes
    // (a bus that is away is retried in the background). Throws when the database or the
    // address fails, or the bus settings cannot run (check_bus_settings).
    void start();
    // Says goodbye to the other nodes, tells the clients, closes the sessions, stops the
    // threads, checkpoints the database.
    // Idempotent; the destructor calls it.
    void stop();

    std::uint16_t port() const { return tcp_ ? tcp_->port() : 0; }
    Hub& hub() { return *hub_; }
    Storage& storage() { return *storage_; }
    const ServerConfig& config() const { return config_; }
    std::size_t connections() const { return tcp_ ? tcp_->connections() : 0; }
    std::size_t frame_bytes_held() const { return tcp_ ? tcp_->frame_bytes_held() : 0; }
    // With a bus: this server's place among the other nodes; null without one.
    Node* node() { return node_.get(); }

  private:
    ServerConfig config_;
    std::unique_ptr<IoPool> pool_;  // declared first: outlives everything that uses it
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Hub> hub_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<Node> node_;  // with a bus only
    bool running_ = false;
};

// Raises the soft limit on open descriptors towards `wanted` (and the hard limit too where the
// process may). Returns the soft limit in force afterwards.
std::size_t raise_descriptor_limit(std::size_t wanted);

}  // namespace pig::server
