// The bus inside one process: endpoints of one LocalNetwork see each other's messages as NATS
// clients of one server would (a publisher also receives its own messages). It is the test
// double of NatsBus (including the notice that a request has no responders) and can join shards
// that run in one process. Thread-safe; the network's state is shared by its endpoints, so a
// LocalNetwork may go before them.
#pragma once

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <memory>

#include "bus.hpp"

namespace pig::server {

namespace detail {
struct LocalCore;
struct LocalEndpoint;
}  // namespace detail

class LocalNetwork {
  public:
    LocalNetwork();

  private:
    friend class LocalBus;
    std::shared_ptr<detail::LocalCore> core_;
};

class LocalBus final : public Bus {
  public:
    // `connected` is reported on the executor at once: there is nothing to wait for.
    LocalBus(const LocalNetwork& network, asio::any_io_executor executor,
             EventHandler on_event = {});
    ~LocalBus() override;
    LocalBus(const LocalBus&) = delete;
    LocalBus& operator=(const LocalBus&) = delete;

    bool publish(std::string_view subject, std::string_view data,
                 std::string_view reply = {}) override;
    Subscription subscribe(std::string_view pattern, Handler handler) override;
    asio::any_io_executor executor() const override;
    bool connected() const override;
    bool flush(std::chrono::milliseconds timeout) override;
    void close() override;

  private:
    std::shared_ptr<detail::LocalCore> core_;
    std::shared_ptr<detail::LocalEndpoint> self_;
};

}  // namespace pig::server
