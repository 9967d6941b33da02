/*
 * Builds the server's parts in the order they depend on each other, from the io threads' pool up
 * to the cluster node, and takes them down in reverse. Everything the threads touch is wired up
 * before the pool runs; the node joins last, once clients can be served. A separate helper raises
 * the process's descriptor limit.
 */
#include "server.hpp"

#include <sys/resource.h>

#include <thread>

#include "log/log.hpp"

namespace pig::server {

Server::Server(ServerConfig config) : config_(std::move(config)) {}

Server::~Server() {
    stop();
}

void Server::start() {
    check_bus_settings(config_);
    pool_ = std::make_unique<IoPool>(config_.threads);
    storage_ = open_storage(config_.db_path.empty() ? ":memory:" : config_.db_path);
    hub_ = std::make_unique<Hub>(config_, *storage_, pool_->first(), Hub::SignInWork::worker);
    std::vector<asio::io_context*> shards;
    for (std::size_t i = 0; i < pool_->size(); ++i) shards.push_back(&pool_->at(i));
    hub_->set_shard_contexts(std::move(shards));
    tcp_ = std::make_unique<TcpServer>(config_, *hub_, *pool_);
    tcp_->listen();
    hub_->start();
    pool_->run();
    // Set before the node starts: if that throws, stop() still winds down the running threads. A
    // throw earlier leaves it false and stop() does nothing.
    running_ = true;
    pig::log::log_info("pig-server listening on {}:{} with {} thread(s), database {}",
                       config_.bind_address, tcp_->port(), pool_->size(),
                       config_.db_path.empty() ? ":memory:" : describe_db(config_.db_path));
    // The node: on the io_context of the hub's timers.
    if (config_.bus.enabled()) {
        node_ = std::make_unique<Node>(config_.bus, *hub_, pool_->first());
        node_->start();
    }
}

void Server::stop() {
    if (!running_) return;
    running_ = false;
    // The others hear the goodbye before this node's players are gone from their counts.
    if (node_) node_->stop();
    tcp_->stop_accepting();
    hub_->shutdown();
    // Give the connections a moment to write the resets and close.
    for (int i = 0; i < 100 && tcp_->connections() > 0; ++i) {
        // At most 100 waits of 10 ms, about a second; connections still open then are not waited
        // for.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pool_->stop();
    // After the pool has stopped, so that no io thread is still writing.
    storage_->checkpoint();
    // Users go before what they use: the listener holds references to the hub and the pool, the
    // hub to the storage.
    node_.reset();
    tcp_.reset();
    hub_.reset();
    storage_.reset();
    pool_.reset();
    pig::log::log_info("pig-server stopped");
}

std::size_t raise_descriptor_limit(std::size_t wanted) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
    // With a hard limit of 4096 and 10000 wanted, both limits are tried at 10000; if that is
    // refused, the soft one goes up to 4096.
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < wanted) {
        rlimit higher = rl;
        higher.rlim_max = wanted;
        higher.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &higher) == 0) return wanted;  // allowed to raise the cap
    }
    if (rl.rlim_cur < wanted) {
        rl.rlim_cur = rl.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(wanted, rl.rlim_max);
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    getrlimit(RLIMIT_NOFILE, &rl);
    return static_cast<std::size_t>(rl.rlim_cur);
}

}  // namespace pig::server
