/*
 * Drives a TCP socket with poll and recv for reading and with Asio for writing. connect() starts a
 * non-blocking attempt, waits for it in short slices and hands the socket over together with the
 * io_context it depends on. Reads wait in poll, bounded by deadline_ when one is set, and only
 * then call recv. Failures surface as system errors, while the status methods and close() answer
 * without raising Asio's errors.
 */
#include "net/socket_stream.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <asio/write.hpp>
#include <cerrno>
#include <system_error>

namespace pig::net {

namespace {
std::system_error sys_error(int err, const char* what) {
    return std::system_error(err, std::system_category(), what);
}

// Rounded up: a wait of whole milliseconds must not end before the instant.
int millis_until(SocketStream::Clock::time_point t) {
    // With 0.3 ms left this gives 1; a 0 would let read_some report a timeout too early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - SocketStream::Clock::now());
    // A past instant must become 0, a single check without waiting, because poll takes a negative
    // wait as no limit.
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(left.count(), 1'000'000));
}
}  // namespace

SocketStream::SocketStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

// own_io_ is declared before socket_, so the socket is destroyed first, while its io_context still
// exists.
SocketStream::SocketStream(OwnIo, std::unique_ptr<asio::io_context> io,
                           asio::ip::tcp::socket socket)
    : own_io_(std::move(io)), socket_(std::move(socket)) {}

SocketStream::~SocketStream() {
    close();
}

std::unique_ptr<SocketStream> SocketStream::connect(const asio::ip::tcp::endpoint& endpoint,
                                                    std::chrono::milliseconds timeout,
                                                    const std::atomic<bool>* cancel) {
    auto io = std::make_unique<asio::io_context>();
    asio::ip::tcp::socket s(*io);
    s.open(endpoint.protocol());
    s.non_blocking(true);
    // Asio's own synchronous connect waits without a limit; this one can be bounded and cancelled.
    int fd = s.native_handle();
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
        // After EINTR the attempt goes on in the background just as after EINPROGRESS, so both are
        // waited for below.
        if (errno != EINPROGRESS && errno != EINTR) throw sys_error(errno, "connect");
        auto deadline = Clock::now() + timeout;
        for (;;) {
            if (cancel && cancel->load()) throw sys_error(ECANCELED, "connect cancelled");
            pollfd p{fd, POLLOUT, 0};
            // Slices of at most 50 ms let the loop look at cancel again soon, however long the
            // timeout is.
            int wait = std::min(millis_until(deadline), 50);
            int r = ::poll(&p, 1, wait);
            if (r < 0 && errno != EINTR) throw sys_error(errno, "connect poll");
            if (r > 0) break;
            if (Clock::now() >= deadline) throw sys_error(ETIMEDOUT, "connect timed out");
        }
        // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) throw sys_error(err, "connect");
    }
    s.non_blocking(false);
    // The io_context lives on the heap, so moving its pointer leaves the socket's link to it
    // valid.
    return std::make_unique<SocketStream>(OwnIo{}, std::move(io), std::move(s));
}

std::size_t SocketStream::read_some(std::span<Byte> out) {
    if (out.empty()) return 0;
    if (!socket_.is_open()) throw sys_error(EBADF, "read on a closed socket");
    int fd = socket_.native_handle();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Worked out anew on each round, so interrupted or empty wake-ups do not extend the
        // deadline; -1 waits without limit.
        int wait = deadline_ ? millis_until(*deadline_) : -1;
        int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw sys_error(errno, "read poll");
        }
        if (r == 0) throw sys_error(ETIMEDOUT, "frame did not arrive in time");
        // poll can report data that is gone by now. MSG_DONTWAIT turns that into EAGAIN and
        // another round instead of a wait that ignores the deadline.
        ssize_t n = ::recv(fd, out.data(), out.size(), MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        throw sys_error(errno, "read");
    }
}

void SocketStream::write(std::span<const ByteView> parts) {
    // Up to 8 parts need no heap allocation. Either way one asio::write sends all parts in order
    // and raises if it cannot finish.
    std::array<asio::const_buffer, 8> small{};
    std::vector<asio::const_buffer> many;
    if (parts.size() <= small.size()) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            small[i] = asio::buffer(parts[i].data(), parts[i].size());
        asio::write(socket_, std::span(small.data(), parts.size()));
    } else {
        for (auto p : parts) many.push_back(asio::buffer(p.data(), p.size()));
        asio::write(socket_, many);
    }
}

bool SocketStream::peer_open() const {
    if (!socket_.is_open()) return false;
    int fd = const_cast<asio::ip::tcp::socket&>(socket_).native_handle();
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    // A hang-up alone does not decide, since received bytes may still be waiting; the peek below
    // tells the cases apart.
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    Byte b = 0;
    ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return true;
    if (n == 0) return false;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

std::size_t SocketStream::available() const {
    if (!socket_.is_open()) return 0;
    asio::error_code ec;
    auto n = socket_.available(ec);
    return ec ? 0 : n;
}

void SocketStream::close() {
    asio::error_code ec;
    if (socket_.is_open()) {
        // Shutdown can fail when the peer is already gone; ec absorbs that so the close still
        // runs.
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }
}

}  // namespace pig::net
