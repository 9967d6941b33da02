#include "tcp_server.hpp"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "log/log.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

// ---- IoPool

IoPool::IoPool(int threads) {
    const int n = threads < 1 ? 1 : threads;
    for (int i = 0; i < n; ++i) {
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        guards_.emplace_back(asio::make_work_guard(*contexts_.back()));
    }
}

IoPool::~IoPool() {
    stop();
}

asio::io_context& IoPool::next() {
    return *contexts_[next_++ % contexts_.size()];
}

void IoPool::run() {
    for (auto& c : contexts_) {
        threads_.emplace_back([ctx = c.get()] {
            for (;;) {
                try {
                    ctx->run();
                    return;
                } catch (const std::exception& e) {
                    log_error("io thread: {}", e.what());  // keep serving the others
                }
            }
        });
    }
}

void IoPool::stop() {
    for (auto& g : guards_) g.reset();
    for (auto& c : contexts_) c->stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

// ---- AddressBook

bool AddressBook::acquire(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& n = counts_[address];
    if (n >= per_address_) return false;
    ++n;
    ++total_;
    return true;
}

void AddressBook::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(address);
    if (it == counts_.end()) return;
    --total_;
    if (--it->second <= 0) counts_.erase(it);
}

std::size_t AddressBook::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

// ---- Connection

namespace {

// Every connection on a thread reads into the same buffer; frames are copied out of it.
thread_local std::array<net::Byte, 64 * 1024> read_buffer;

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, Hub& hub, const Limits& limits,
                       AddressBook& book, std::string address)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      hub_(hub),
      limits_(limits),
      book_(book),
      address_(std::move(address)),
      tokens_(limits.frame_burst),
      refilled_(std::chrono::steady_clock::now()) {}

Connection::~Connection() = default;

void Connection::start() {
    std::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    socket_.non_blocking(true, ec);
    wait_readable();
}

void Connection::wait_readable() {
    socket_.async_wait(
        asio::ip::tcp::socket::wait_read,
        [self = shared_from_this()](const std::error_code& ec) { self->on_readable(ec); });
}

void Connection::on_readable(const std::error_code& ec) {
    if (shut_) return;
    if (ec) return shut("read failed");
    std::error_code rec;
    const std::size_t n = socket_.read_some(asio::buffer(read_buffer), rec);
    if (rec == asio::error::would_block || rec == asio::error::try_again) return wait_readable();
    if (rec) return shut(rec == asio::error::eof ? "closed by the peer" : "read failed");
    try {
        reader_.feed(net::ByteView(read_buffer.data(), n));
    } catch (const std::bad_alloc&) {
        return shut("out of memory");
    }
    process();
}

void Connection::process() {
    const auto now = std::chrono::steady_clock::now();
    tokens_ = std::min(limits_.frame_burst,
                       tokens_ + limits_.frames_per_second *
                                     std::chrono::duration<double>(now - refilled_).count());
    refilled_ = now;
    try {
        while (!shut_ && !closing_) {
            if (tokens_ < 1.0) {
                // Over the rate: stop reading until a frame's worth of time has passed. TCP
                // holds the rest back at the sender.
                const auto wait =
                    std::chrono::duration<double>((1.0 - tokens_) / limits_.frames_per_second);
                arm_timer(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait),
                          true);
                return;
            }
            const auto payload = reader_.next();
            if (!payload) break;
            tokens_ -= 1.0;
            hub_.on_payload(shared_from_this(), *payload);
        }
    } catch (const FrameReader::Malformed& m) {
        log_info("connection from {} dropped: {}", address_, m.why);
        return shut(m.why);
    }
    if (shut_) return;
    if (reader_.pending() > 0) {
        if (!timing_frame_) arm_timer(limits_.read_timeout, false);
    } else if (timing_frame_) {
        timing_frame_ = false;
        ++timer_serial_;
        timer_.cancel();
    }
    wait_readable();
}

void Connection::arm_timer(std::chrono::steady_clock::duration after, bool throttle) {
    throttled_ = throttle;
    timing_frame_ = !throttle;
    const auto serial = ++timer_serial_;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), serial](const std::error_code& ec) {
        if (ec || self->shut_ || serial != self->timer_serial_) return;
        if (self->throttled_) {
            self->throttled_ = false;
            self->process();
        } else {
            log_info("connection from {} dropped: a frame stalled halfway", self->address_);
            self->shut("read time-out");
        }
    });
}

void Connection::send(net::Bytes frame) {
    std::lock_guard lock(out_mutex_);
    if (closing_ && !close_after_flush_) return;
    pending_.insert(pending_.end(), frame.begin(), frame.end());
    if (write_active_) return;
    write_active_ = true;
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->start_write(); });
}

void Connection::close(bool flush_first) {
    std::lock_guard lock(out_mutex_);
    if (closing_) return;
    closing_ = true;
    if (flush_first && (write_active_ || !pending_.empty())) {
        close_after_flush_ = true;
        return;  // the write completion closes
    }
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->shut("closed"); });
}

void Connection::start_write() {
    {
        std::lock_guard lock(out_mutex_);
        if (shut_) {
            write_active_ = false;
            return;
        }
        writing_.swap(pending_);
        pending_.clear();
    }
    asio::async_write(socket_, asio::buffer(writing_),
                      [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                          self->on_written(ec);
                      });
}

void Connection::on_written(const std::error_code& ec) {
    if (ec) {
        {
            std::lock_guard lock(out_mutex_);
            write_active_ = false;
        }
        return shut("write failed");
    }
    bool close_now = false;
    bool more = false;
    {
        std::lock_guard lock(out_mutex_);
        writing_.clear();
        if (writing_.capacity() > 64 * 1024) net::Bytes().swap(writing_);
        if (!pending_.empty() && !shut_) {
            writing_.swap(pending_);
            more = true;
        } else {
            write_active_ = false;
            close_now = close_after_flush_;
        }
    }
    if (close_now) return shut("closed");
    if (!more) return;
    asio::async_write(socket_, asio::buffer(writing_),
                      [self = shared_from_this()](const std::error_code& e, std::size_t) {
                          self->on_written(e);
                      });
}

void Connection::shut(const char*) {
    if (shut_) return;
    shut_ = true;
    {
        std::lock_guard lock(out_mutex_);
        closing_ = true;
        close_after_flush_ = false;
        pending_.clear();
    }
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
    book_.release(address_);
    hub_.on_closed(shared_from_this());
}

// ---- TcpServer

TcpServer::TcpServer(const ServerConfig& config, Hub& hub, IoPool& pool)
    : config_(config),
      hub_(hub),
      pool_(pool),
      book_(config.limits.connections_per_address),
      acceptor_(pool.first()),
      retry_(pool.first()) {}

TcpServer::~TcpServer() = default;

void TcpServer::listen() {
    const asio::ip::tcp::endpoint ep(asio::ip::make_address(config_.bind_address), config_.port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
    accept();
}

void TcpServer::stop_accepting() {
    asio::post(acceptor_.get_executor(), [this] {
        std::error_code ec;
        acceptor_.close(ec);
        retry_.cancel();
    });
}

void TcpServer::accept() {
    acceptor_.async_accept(
        pool_.next(), [this](const std::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
            if (ec) {
                // Out of descriptors, most likely: wait a little instead of spinning.
                log_error("accept failed: {}", ec.message());
                retry_.expires_after(std::chrono::milliseconds(100));
                retry_.async_wait([this](const std::error_code& e) {
                    if (!e) accept();
                });
                return;
            }
            std::error_code aec;
            const auto remote = socket.remote_endpoint(aec);
            const std::string address = aec ? std::string("?") : remote.address().to_string();
            if (!book_.acquire(address)) {
                log_info("connection from {} refused: {} already open", address,
                         config_.limits.connections_per_address);
                socket.close(aec);
            } else {
                auto c = std::make_shared<Connection>(std::move(socket), hub_, config_.limits,
                                                      book_, address);
                asio::post(c->executor(), [c] { c->start(); });
            }
            accept();
        });
}

}  // namespace pig::server
