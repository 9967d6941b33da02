/*
 * Accepts loopback TCP connections and takes each through one request and one answer.
 * Listener::accept() hands every new socket to a Connection and then waits for the next. A
 * Connection reads into a RequestReader until it is complete or failed, answers, and drains the
 * peer's remaining bytes until the peer closes or the deadline fires. No list of connections is
 * kept: the pending callbacks own them. They refer to the listener's handler and log, so the
 * Listener has to outlive them.
 */
#include "listener.hpp"

#include <array>
#include <asio/write.hpp>
#include <memory>
#include <stdexcept>

namespace pig::idp {
namespace {

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(asio::ip::tcp::socket socket, const Listener::Handler& handler,
               const Listener::Log& log)
        : socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          handler_(handler),
          log_(log) {}

    void start(std::chrono::milliseconds deadline) {
        timer_.expires_after(deadline);
        // Each callback holds a shared pointer, so the object lives as long as an operation is
        // pending. This is also why the work starts here and not in the constructor, where
        // shared_from_this() cannot be used yet. The timer is set once and keeps running through
        // reading, writing and draining.
        timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (!ec) self->close();
        });
        read();
    }

  private:
    void read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                // A peer that closes before its request is complete lands here and gets no answer.
                if (ec) return self->close();
                const auto state = self->reader_.feed(std::string_view(self->buffer_.data(), n));
                if (state == RequestReader::State::need_more) return self->read();
                self->answer();
            });
    }

    void answer() {
        Response response;
        std::string line;
        if (reader_.state() == RequestReader::State::complete) {
            const Request& request = reader_.request();
            try {
                response = handler_(request);
            } catch (const std::exception&) {
                // The exception's text goes neither to the client nor to the log.
                response = text_response(500, "internal error");
            }
            line = request.method + " " + request.path + " " + std::to_string(response.status);
        } else {
            response = text_response(reader_.error_status(), status_text(reader_.error_status()));
            line = "refused request " + std::to_string(response.status);
        }
        if (log_) log_(line);
        // Kept in a member because async_write only refers to the bytes, which must stay in place
        // until its callback runs.
        out_ = serialize(response);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              if (ec) return self->close();
                              // Half-close and drain, so that a peer still sending does not
                              // get a reset that could throw away the answer it has not read.
                              std::error_code ignored;
                              self->socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                              self->drain();
                          });
    }

    void drain() {
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](
                                                           const std::error_code& ec, std::size_t) {
            // The peer's end of stream arrives as an error and closes the connection. If the peer
            // never closes, the timer does it.
            if (ec) return self->close();
            self->drain();
        });
    }

    // May run more than once: when the deadline closes the socket, the aborted read or write calls
    // this again. The error code overload keeps the second call from throwing.
    void close() {
        std::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    const Listener::Handler& handler_;
    const Listener::Log& log_;
    RequestReader reader_;
    std::array<char, 4096> buffer_{};
    std::string out_;
};

}  // namespace

bool is_loopback_address(const asio::ip::address& address) {
    return address.is_loopback();
}

Listener::Listener(asio::io_context& io, const asio::ip::tcp::endpoint& endpoint,
                   std::chrono::milliseconds deadline, Handler handler, Log log)
    : io_(io),
      acceptor_(io),
      retry_(io),
      deadline_(deadline),
      handler_(std::move(handler)),
      log_(std::move(log)) {
    // Checked before any socket is opened, so a refused address leaves nothing bound.
    if (!is_loopback_address(endpoint.address()))
        throw std::invalid_argument("only a loopback address may be listened on, not " +
                                    endpoint.address().to_string());
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    accept();
}

void Listener::accept() {
    acceptor_.async_accept(io_, [this](const std::error_code& ec, asio::ip::tcp::socket socket) {
        // This is what a destroyed or closed acceptor reports, and the listener may be gone by
        // then, so no member may be touched before this test.
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            if (log_) log_("accept failed: " + ec.message());
            // accept() is called again only from the timer, so just one accept is pending at a
            // time.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](const std::error_code& e) {
                if (!e) accept();
            });
            return;
        }
        std::make_shared<Connection>(std::move(socket), handler_, log_)->start(deadline_);
        accept();
    });
}

}  // namespace pig::idp
