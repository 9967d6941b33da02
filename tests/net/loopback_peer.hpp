// A game-server stand-in on 127.0.0.1 for the connection tests: accepts without blocking, reads
// whole frames with a deadline, writes frames or raw bytes, drops the connection.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "net/block.hpp"
#include "net/frame.hpp"
#include "net/socket_stream.hpp"

namespace pig::net::testing {

class LoopbackPeer {
  public:
    LoopbackPeer() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
        acceptor_.non_blocking(true);
    }
    std::int32_t port() const { return acceptor_.local_endpoint().port(); }

    // Takes a pending connection, if any, as the current one (the previous one is kept open
    // until drop() or the next accept, like a server that has not noticed yet).
    bool try_accept() {
        asio::error_code ec;
        asio::ip::tcp::socket s(io_);
        acceptor_.accept(s, ec);
        if (ec) return false;
        s.non_blocking(false);
        previous_ = std::move(conn_);
        conn_ = std::make_unique<SocketStream>(std::move(s));
        ++accepted_;
        return true;
    }
    int accepted() const { return accepted_; }
    bool connected() const { return conn_ != nullptr; }

    // One whole frame, or none when nothing complete arrives in time.
    std::optional<Frame> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        if (!conn_) return std::nullopt;
        conn_->set_read_deadline(SocketStream::Clock::now() + timeout);
        try {
            return Frame(read_block(*conn_));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // True when the client has closed its side (end of stream within the time).
    bool sees_end_of_stream(std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        if (!conn_) return false;
        conn_->set_read_deadline(SocketStream::Clock::now() + timeout);
        try {
            Byte b;
            return conn_->read_some(std::span<Byte>(&b, 1)) == 0;
        } catch (const std::exception&) {
            return false;
        }
    }
    void send(const Frame& f) { send_raw(encode_frame(f)); }
    void send_raw(const Bytes& b) { conn_->write(ByteView(b)); }
    // Closes with a reset instead of an orderly end of stream.
    void reset() {
        if (conn_) {
            asio::error_code ec;
            conn_->socket().set_option(asio::socket_base::linger(true, 0), ec);
            conn_->socket().close(ec);  // no shutdown first: that would send an end of stream
        }
        drop();
    }
    void drop() {
        conn_.reset();
        previous_.reset();
    }

  private:
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::unique_ptr<SocketStream> conn_;
    std::unique_ptr<SocketStream> previous_;
    int accepted_ = 0;
};

}  // namespace pig::net::testing
