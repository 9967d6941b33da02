// TCPHandler: owns one connected socket and its stream, writes whole frames under its own lock
// (so frames of two threads never interleave) and reads whole frames without one (only the main
// thread reads). Subclasses record the broken mark. The class-wide block operations are the free
// functions of block.hpp, repeated here under the names the rest of the client uses.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "net/block.hpp"
#include "net/frame.hpp"
#include "net/socket_stream.hpp"

namespace Server {

class TCPHandler {
  public:
    TCPHandler() = default;
    virtual ~TCPHandler() = default;
    TCPHandler(const TCPHandler&) = delete;
    TCPHandler& operator=(const TCPHandler&) = delete;

    // Virtual operations, in their declaration order.
    virtual void Dispose();
    virtual void setDisconnesso(bool b) = 0;
    virtual void DatoArrivato() = 0;
    virtual void Close();

    // One block from the stream as a frame. With a read bound set, a frame not complete in time
    // raises std::system_error (timed_out).
    TieniConnessione::Frame ReadFrame();

    static pig::net::Bytes ReadData(pig::net::Stream& stream) {
        return pig::net::read_block(stream);
    }
    static pig::net::Bytes LeggiBytes(pig::net::Stream& stream, std::uint32_t len) {
        return pig::net::read_bytes(stream, len);
    }
    pig::net::Bytes LeggiBytes(std::uint32_t len);
    static void InviaBytes(pig::net::Stream& stream, pig::net::ByteView bytes) {
        pig::net::write_bytes(stream, bytes);
    }
    static void InviaData(pig::net::Stream& stream, pig::net::ByteView bytes) {
        pig::net::write_block(stream, bytes);
    }

    void InviaFrame(const TieniConnessione::Frame& frame);
    void Flush();
    // The socket is connected and the peer has not closed it.
    bool GetConnected() const;
    // Writes one frame under the handler's lock; never throws (see the .cpp).
    bool Invia(const TieniConnessione::Frame& frame);

    // A socket exists: set when an attempt creates it, before it is connected.
    bool has_socket() const { return state_.load(std::memory_order_acquire) != SocketState::none; }
    void mark_socket_created() { state_.store(SocketState::created, std::memory_order_release); }
    // Makes a connected socket this handler's socket and stream.
    void install(std::unique_ptr<pig::net::SocketStream> stream);
    // Bytes readable now without waiting; 0 without a connected socket.
    std::size_t available() const;
    // Bound on reading one whole frame; zero means no bound.
    void set_frame_timeout(std::chrono::milliseconds t) { frame_timeout_ = t; }

  protected:
    enum class SocketState { none, created, connected };

    pig::net::SocketStream* stream() const;

    std::atomic<SocketState> state_{SocketState::none};
    std::unique_ptr<pig::net::SocketStream> stream_;  // the socket and its stream
    std::chrono::milliseconds frame_timeout_{0};
    mutable std::recursive_mutex lock_;
};

}  // namespace Server
