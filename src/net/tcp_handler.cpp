/*
 * Moves whole frames over one connected socket. stream() is the gate: it yields the socket only
 * after install() has stored it and set the state to connected, and reading, writing and status
 * methods start from it. Invia wraps the raising InviaFrame and turns its exceptions into a log
 * line and false.
 */
#include "net/tcp_handler.hpp"

#include <system_error>

#include "log/log.hpp"

namespace Server {

using pig::log::log_error;

void TCPHandler::Dispose() {
    try {
        Close();
    } catch (const std::exception& e) {
        log_error("TCPHandler.Dispose: {}", e.what());
    }
}

void TCPHandler::Close() {
    try {
        setDisconnesso(true);
        // stream_ and state_ are not reset here, so stream() can still give the closed stream;
        // GetConnected() then turns false through peer_open().
        if (auto* s = stream()) s->close();
    } catch (const std::exception& e) {
        log_error("TCPHandler.Close: {}", e.what());
    }
}

pig::net::SocketStream* TCPHandler::stream() const {
    // The acquire pairs with the release in install(): a thread that sees connected also sees the
    // stored stream_.
    if (state_.load(std::memory_order_acquire) != SocketState::connected) return nullptr;
    return stream_.get();
}

void TCPHandler::install(std::unique_ptr<pig::net::SocketStream> stream) {
    stream_ = std::move(stream);
    state_.store(SocketState::connected, std::memory_order_release);
}

TieniConnessione::Frame TCPHandler::ReadFrame() {
    auto* s = stream();
    if (!s) throw std::system_error(std::make_error_code(std::errc::not_connected), "ReadFrame");
    // One instant covers the length and all the data, so a peer sending a byte at a time cannot
    // stretch the bound.
    if (frame_timeout_.count() > 0) {
        s->set_read_deadline(pig::net::SocketStream::Clock::now() + frame_timeout_);
    }
    // Clears the bound even when ReadData raises; otherwise a later direct LeggiBytes would
    // inherit an expired deadline.
    struct ClearDeadline {
        pig::net::SocketStream* s;
        ~ClearDeadline() { s->set_read_deadline(std::nullopt); }
    } clear{s};
    return TieniConnessione::Frame(ReadData(*s));
}

pig::net::Bytes TCPHandler::LeggiBytes(std::uint32_t len) {
    auto* s = stream();
    if (!s) throw std::system_error(std::make_error_code(std::errc::not_connected), "LeggiBytes");
    return LeggiBytes(*s, len);
}

void TCPHandler::InviaFrame(const TieniConnessione::Frame& frame) {
    auto* s = stream();
    // A logic_error, not a system_error, so Invia returns false without setting the broken mark.
    if (!s) throw std::logic_error("no connected socket to write to");
    InviaData(*s, frame.dato);
    Flush();
}

void TCPHandler::Flush() {
    if (GetConnected()) stream()->flush();
}

bool TCPHandler::GetConnected() const {
    auto* s = stream();
    return s && s->peer_open();
}

std::size_t TCPHandler::available() const {
    auto* s = stream();
    return s ? s->available() : 0;
}

bool TCPHandler::Invia(const TieniConnessione::Frame& frame) {
    std::lock_guard guard(lock_);
    try {
        InviaFrame(frame);
        return true;
    } catch (const std::system_error& e) {
        log_error("TCPHandler.Invia: {}", e.what());
        setDisconnesso(true);
        return false;
    } catch (const std::exception& e) {
        log_error("TCPHandler.Invia: {}", e.what());
        return false;
    }
}

}  // namespace Server
