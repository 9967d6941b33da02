// A connected TCP socket (standalone Asio) as a Stream. Reads can be bounded by a deadline so a
// frame that stops arriving halfway ends as a failed read instead of freezing the caller.
// "Open" means the peer has not closed it: checked without blocking by a one-byte peek.
// Usable by either side: the client connects with connect(); a server wraps an accepted socket.
#pragma once

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "net/stream.hpp"

namespace pig::net {

class SocketStream final : public Stream {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes an accepted (or otherwise connected) socket; its io_context must outlive this.
    explicit SocketStream(asio::ip::tcp::socket socket);
    ~SocketStream() override;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Connects to the end point on a socket with its own io_context. Gives up after `timeout`, or
    // soon after `cancel` becomes true; both raise std::system_error.
    static std::unique_ptr<SocketStream> connect(const asio::ip::tcp::endpoint& endpoint,
                                                 std::chrono::milliseconds timeout,
                                                 const std::atomic<bool>* cancel = nullptr);

    std::size_t read_some(std::span<Byte> out) override;
    void write(std::span<const ByteView> parts) override;
    using Stream::write;

    // Reads after this instant raise std::system_error (timed_out); none: wait without limit.
    void set_read_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    // The socket is open and the peer has not closed it (pending data still counts as open).
    bool peer_open() const;
    // Bytes that can be read now without waiting.
    std::size_t available() const;
    void close();
    bool is_open() const { return socket_.is_open(); }
    asio::ip::tcp::socket& socket() { return socket_; }

    struct OwnIo {};  // only connect() makes these
    SocketStream(OwnIo, std::unique_ptr<asio::io_context> io, asio::ip::tcp::socket socket);

  private:
    std::unique_ptr<asio::io_context> own_io_;  // only for sockets made by connect()
    asio::ip::tcp::socket socket_;
    std::optional<Clock::time_point> deadline_;
};

}  // namespace pig::net
