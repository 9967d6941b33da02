// The provider's HTTP listener: one thread, any number of connections at once, each bounded
// in size (kMaxRequestBytes) and in time (the deadline covers reading and answering).
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "http.hpp"

namespace pig::idp {

// Only loopback addresses (127.0.0.0/8, ::1) may be listened on.
bool is_loopback_address(const asio::ip::address& address);

class Listener {
  public:
    using Handler = std::function<Response(const Request&)>;
    // One line per request (method, path without its query, status): never a code or token.
    using Log = std::function<void(const std::string&)>;

    // Binds at once; throws std::system_error when the address cannot be had and
    // std::invalid_argument for an address that is not loopback.
    Listener(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
             std::chrono::milliseconds deadline, Handler handler, Log log);

    asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

  private:
    void accept();

    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::chrono::milliseconds deadline_;
    Handler handler_;
    Log log_;
};

}  // namespace pig::idp
