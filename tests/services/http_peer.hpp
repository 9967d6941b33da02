// A loopback HTTP/1.1 peer for the tests: answers each request with what the handler says, one
// connection at a time, or holds the connection open without answering. Started on a free port
// (or a given one) in the constructor, stopped and joined in the destructor.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace services_test {

// One request as parsed by the peer; `body` holds exactly the number of bytes its Content-Length
// announced.
struct HttpRequestSeen {
    std::string method;
    std::string target;
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string body;
    bool never = false;  // keep the connection open and say nothing
};

// A port nothing listens on (bound, then closed): connections to it are refused.
inline std::uint16_t unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so sin_port is 0 and bind picks a free port, which getsockname then reads
    // back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A single thread accepts, reads, calls the handler and answers. The handler therefore runs on
// that thread, and what it shares with the test needs its own protection; the mutex here covers
// only `requests_`.
class HttpPeer {
  public:
    using Handler = std::function<HttpReply(const HttpRequestSeen&)>;

    explicit HttpPeer(Handler handler, std::uint16_t port = 0) : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Lets a given port be bound again while connections of an earlier listener on it are
        // still in TIME_WAIT.
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 16) != 0) {
            ::close(listen_);
            throw std::runtime_error("http peer: cannot listen: " + std::string(strerror(errno)));
        }
        // With port 0 the system chose the number, so the real one has to be read back.
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The pipe must exist before the thread starts, because wait_for polls its read end from
        // the first call. The socket is already listening here, so a client may connect as soon as
        // the constructor returns.
        if (::pipe(stop_) != 0) throw std::runtime_error("http peer: no pipe");
        thread_ = std::thread([this] { run(); });
    }
    ~HttpPeer() {
        // The byte is never read, so the pipe stays readable and every later wait_for also reports
        // the stop. The join comes before the closes because the thread still uses these
        // descriptors and `held_`.
        const char c = 0;
        (void)!::write(stop_[1], &c, 1);
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy made under the lock, so it can be called while the peer is still serving.
    std::vector<HttpRequestSeen> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Waits for `fd` or the stop pipe; false when stopping.
    bool wait_for(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            // A stop wins even when `fd` is ready as well.
            return (p[1].revents == 0);
        }
    }

    void run() {
        for (;;) {
            if (!wait_for(listen_)) return;
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) continue;
            std::string data;
            std::size_t header_end = std::string::npos;
            std::size_t want = 0;
            bool ok = true;
            for (;;) {
                // Complete once the headers, their 4-byte terminator and the body are in: with
                // header_end at 100 and a Content-Length of 20, that is 124 bytes.
                if (header_end != std::string::npos && data.size() >= header_end + 4 + want) break;
                if (!wait_for(c)) {
                    ::close(c);
                    return;
                }
                char buf[4096];
                const ssize_t n = ::read(c, buf, sizeof buf);
                // The client closed or failed before sending a whole request; it is neither handed
                // to the handler nor recorded.
                if (n <= 0) {
                    ok = false;
                    break;
                }
                data.append(buf, static_cast<std::size_t>(n));
                if (header_end == std::string::npos) {
                    // Searches all the data so far, since the terminator may be split between two
                    // reads.
                    header_end = data.find("\r\n\r\n");
                    if (header_end != std::string::npos) {
                        const auto cl = data.find("Content-Length: ");
                        // The match must lie inside the headers, not in body bytes that came with
                        // them. 16 is the length of "Content-Length: ", and stoul stops at the
                        // carriage return. Without the header `want` stays 0 and the body is
                        // empty.
                        if (cl != std::string::npos && cl < header_end)
                            want = std::stoul(data.substr(cl + 16));
                    }
                }
            }
            if (!ok) {
                ::close(c);
                continue;
            }
            HttpRequestSeen r;
            // For "POST /eventi HTTP/1.1" the spaces are at 4 and 12, so the target is the 7
            // characters from 5.
            const auto sp1 = data.find(' ');
            const auto sp2 = data.find(' ', sp1 + 1);
            r.method = data.substr(0, sp1);
            r.target = data.substr(sp1 + 1, sp2 - sp1 - 1);
            r.body = data.substr(header_end + 4, want);
            // Called without the lock and before the request is recorded, so a handler may use
            // requests() without a deadlock but does not find the current request there.
            const HttpReply reply = handler_(r);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
            }
            if (reply.never) {
                // Left open until the destructor closes it, so the client waits while the loop
                // goes on to the next connection.
                held_.push_back(c);
                continue;
            }
            const std::string out =
                "HTTP/1.1 " + std::to_string(reply.status) +
                " Whatever\r\nContent-Length: " + std::to_string(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n" + reply.body;
            std::size_t sent = 0;
            while (sent < out.size()) {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
                // that has gone into an error return instead of a SIGPIPE that would end the test
                // program.
                const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    Handler handler_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<HttpRequestSeen> requests_;
    std::vector<int> held_;  // peer thread only until joined
    std::thread thread_;
};

}  // namespace services_test
