// The bus through a NATS server (libnats). The library runs its own threads (reading,
// reconnecting, one delivery thread per subscription); each of them only copies what arrived
// and posts it to the executor. The server may be down at start or go away later: the bus keeps
// trying with a growing delay, buffers what is published meanwhile (up to the library's
// reconnect buffer) and sends the subscriptions again once it is back. Nothing here throws or
// aborts for a failure of the connection; the URL is logged with its credentials hidden.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "bus.hpp"

typedef struct __natsConnection natsConnection;

namespace pig::server {

namespace detail {
struct NatsCore;
}

struct NatsBusOptions {
    // nats://HOST:PORT, or nats://USER:PASSWORD@HOST:PORT; several separated by commas.
    std::string url;
    // Shown by the server for this connection (the node's name).
    std::string name;
    // The delay before reconnecting starts at `reconnect_min`, doubles every failed attempt up
    // to `reconnect_max`, with a fifth of jitter so that nodes do not come back all at once.
    std::chrono::milliseconds reconnect_min{100};
    std::chrono::milliseconds reconnect_max{5000};
    // A server that stops answering (not just closing the socket) is noticed after about two
    // intervals.
    std::chrono::milliseconds ping_interval{5000};
};

// `url` with the user and password (or token) of every address replaced by "***".
std::string redact_url(std::string_view url);

class NatsBus final : public Bus {
  public:
    // Starts connecting and returns at once; `connected` is reported when it is made. Throws
    // std::invalid_argument for a URL that is not nats://HOST[:PORT] (a configuration error;
    // the message shows it without credentials).
    NatsBus(NatsBusOptions options, asio::any_io_executor executor, EventHandler on_event = {});
    ~NatsBus() override;
    NatsBus(const NatsBus&) = delete;
    NatsBus& operator=(const NatsBus&) = delete;

    bool publish(std::string_view subject, std::string_view data,
                 std::string_view reply = {}) override;
    Subscription subscribe(std::string_view pattern, Handler handler) override;
    asio::any_io_executor executor() const override;
    bool connected() const override;
    bool flush(std::chrono::milliseconds timeout) override;
    void close() override;

  private:
    // Shared with the library's callbacks, which may still run after the bus is gone: the
    // last of them (the connection's "closed") lets it go.
    std::shared_ptr<detail::NatsCore> core_;
    natsConnection* nc_ = nullptr;
};

}  // namespace pig::server
