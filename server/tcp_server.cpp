/*
 * Runs the server's sockets from accept to close. The acceptor counts a new connection against its
 * address and posts its start to the connection's own context, where one readiness wait at a time
 * leads to a read, to parsed frames and to the hub. Output goes the other way: send() queues bytes
 * under a lock from whichever thread calls it, and a single write chain on the connection's thread
 * drains them. Both directions end in shut(), which returns the frame budget and the address slot.
 * Accept, retry and trim handlers share the pool's first context, so they need no lock among
 * themselves.
 */
#include "tcp_server.hpp"

#include <asio/post.hpp>
#include <asio/write.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "address_quota.hpp"
#include "address_range.hpp"
#include "log/log.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

// ---- IoPool

IoPool::IoPool(int threads) {
    // At least one context must exist, because first() and the modulo in next() rely on it.
    const int n = threads < 1 ? 1 : threads;
    for (int i = 0; i < n; ++i) {
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        // The guard keeps run() from returning while its context has no work yet.
        guards_.emplace_back(asio::make_work_guard(*contexts_.back()));
    }
}

IoPool::~IoPool() {
    stop();
}

asio::io_context& IoPool::next() {
    // Round robin over the contexts: with three of them, calls get 0, 1, 2, 0 and so on. The
    // counter is atomic, so calls may come from several threads.
    return *contexts_[next_++ % contexts_.size()];
}

void IoPool::run() {
    for (std::size_t i = 0; i < contexts_.size(); ++i) {
        threads_.emplace_back([ctx = contexts_[i].get(), i] {
            Shards::enter(static_cast<int>(i));  // the hub's shard of this thread's connections
            // An exception from a handler leaves run() but does not stop the context, so it can be
            // entered again without a restart. A normal return, after stop(), ends the thread.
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

// Handlers still queued are not run. Must not be called from a pool thread, which would then join
// itself. A second call, such as the destructor's after an explicit stop, finds no threads left to
// join.
void IoPool::stop() {
    for (auto& g : guards_) g.reset();
    for (auto& c : contexts_) c->stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

// ---- FrameBudget

namespace {

// Pieces at least this big were a buffer of their own; smaller ones were reused.
constexpr std::size_t kBigPiece = 16 * 1024;
constexpr std::size_t kTrimAfterBytes = 1u << 20;
constexpr std::size_t kTrimAfterClosed = 256;

}  // namespace

bool FrameBudget::take(std::size_t n) {
    std::size_t now = held_.load();
    do {
        // Testing n against the limit first keeps limit_ - n from wrapping below zero. With a
        // limit of 100 and 80 held, 30 more is refused because 80 > 70, and 20 is taken. A failed
        // exchange reloads now, so the test is repeated on the fresh value.
        if (n > limit_ || now > limit_ - n) return false;
    } while (!held_.compare_exchange_weak(now, now + n));
    return true;
}

void FrameBudget::add(std::size_t n) {
    // This can push held_ over the limit; take() then refuses until enough has been given back.
    held_ += n;
}

void FrameBudget::give(std::size_t n) {
    held_ -= n;
    if (n >= kBigPiece) freed_ += n;
}

// Either sign is enough: 1 MiB freed in big pieces, or 256 connections closed. Small pieces do not
// count towards the first.
bool FrameBudget::worth_trimming() {
    if (freed_.load() < kTrimAfterBytes && closed_.load() < kTrimAfterClosed) return false;
    freed_ = 0;
    closed_ = 0;
    return true;
}

// ---- AddressBook

bool AddressBook::acquire(const std::string& address) {
    std::lock_guard lock(mutex_);
    // The count is kept per range, not per exact address, so release() has to map the address the
    // same way.
    int& n = counts_[address_range(address)];
    if (n >= per_address_) return false;
    ++n;
    ++total_;
    return true;
}

void AddressBook::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(address_range(address));
    if (it == counts_.end()) return;
    --total_;
    // Erasing at zero keeps the map as small as the set of ranges with open connections.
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
                       AddressBook& book, FrameBudget& budget, std::string address)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      idle_timer_(socket_.get_executor()),
      hub_(hub),
      limits_(limits),
      book_(book),
      budget_(budget),
      address_(std::move(address)),
      frames_{limits.frame_burst, std::chrono::steady_clock::now()} {}

Connection::~Connection() = default;

// Needs a shared_ptr owner already, since the handlers keep the object alive through
// shared_from_this(); that is why this work is not in the constructor. It runs on the connection's
// own thread.
void Connection::start() {
    std::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    // A wake-up with nothing to read must come back as would_block, not hold up the other
    // connections of this thread.
    socket_.non_blocking(true, ec);
    // A connection that has not asked for a session by then only holds a descriptor.
    idle_timer_.expires_after(limits_.idle_timeout);
    idle_timer_.async_wait([self = shared_from_this()](const std::error_code& e) {
        if (e || self->shut_ || self->session != 0) return;
        log_info("connection from {} dropped: no session asked for", self->address_);
        self->shut("idle");
    });
    wait_readable();
}

// Waits for readiness only, so an idle connection ties up no read buffer. Each wait is good for
// one read and has to be armed again.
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
    if (!budget_.take(n)) {
        // The budget is for long frames: a short one always gets in, or whoever fills the
        // budget would shut every other client out.
        if (held_ + n > limits_.unsigned_frame_bytes) {
            log_info("connection from {} dropped: unfinished frames over the server's budget",
                     address_);
            return shut("over the frame budget");
        }
        budget_.add(n);
    }
    // Counted before feed(), so that if the copy runs out of memory shut() still returns these
    // bytes to the budget.
    held_ += n;
    try {
        reader_.feed(net::ByteView(read_buffer.data(), n));
    } catch (const std::bad_alloc&) {
        return shut("out of memory");
    }
    process();
}

// Entered after a read and again when the throttle timer fires, so frames left in the reader are
// handled without new input. Each path arms the throttle timer, waits for input or shuts down.
void Connection::process() {
    const SendBatch batch;  // what the frames of this read send starts writing after them
    const auto now = std::chrono::steady_clock::now();
    frames_.refill(now, limits_.frames_per_second, limits_.frame_burst);
    try {
        // The hub may close the connection while handling a frame; the frames behind it are then
        // not handed over.
        while (!shut_ && !closing_) {
            if (frames_.tokens < 1.0) {
                // Over the rate: stop reading until a frame's worth of time has passed. TCP
                // holds the rest back at the sender.
                const auto wait = std::chrono::duration<double>((1.0 - frames_.tokens) /
                                                                limits_.frames_per_second);
                // With 0.25 tokens left and 50 frames a second, the wait is 0.75 / 50 = 15 ms. No
                // read is armed meanwhile; process() does that when the timer brings it back.
                arm_timer(std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait),
                          true);
                // Frames already handed over must leave the budget before the pause, or they would
                // count for its whole length.
                account_held();
                return;
            }
            const auto payload = reader_.next();
            if (!payload) break;
            frames_.tokens -= 1.0;
            hub_.on_payload(shared_from_this(), *payload);
        }
    } catch (const FrameReader::Malformed& m) {
        log_info("connection from {} dropped: {}", address_, m.why);
        return shut(m.why);
    }
    if (shut_) return;
    account_held();
    if (reader_.pending() > limits_.unsigned_frame_bytes && !signed_in) {
        // No request before sign-in needs this much.
        log_info("connection from {} dropped: a long frame before sign-in", address_);
        return shut("frame too long before sign-in");
    }
    if (reader_.pending() > 0) {
        // A deadline already running is left alone, so bytes trickling in do not extend it.
        if (!timing_frame_) arm_timer(limits_.read_timeout, false);
    } else if (timing_frame_) {
        timing_frame_ = false;
        // Cancelling cannot recall a handler that is already queued; the new serial makes that one
        // do nothing.
        ++timer_serial_;
        timer_.cancel();
    }
    wait_readable();
}

void Connection::account_held() {
    // Every byte was taken as it was read, so the reader never holds more than held_.
    const std::size_t now = reader_.pending();
    // If 5000 bytes were counted and 1200 remain in the reader, 3800 go back to the budget.
    if (now < held_) budget_.give(held_ - now);
    held_ = now;
}

// One timer serves two purposes, the pause over the frame rate and the deadline for an unfinished
// frame. Arming it for one replaces the other.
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
    {
        std::lock_guard lock(out_mutex_);
        // After close(true) frames are still taken until the flush ends; after close(false) or
        // shut() they are dropped.
        if (closing_ && !close_after_flush_) return;
        pending_.insert(pending_.end(), frame.begin(), frame.end());
        // Whoever sets write_active_ starts the chain. Later senders only append, and on_written()
        // picks their bytes up, so two writes never overlap on the socket.
        if (write_active_) return;
        write_active_ = true;
    }
    // Inside a batch the start is put off, so that several frames can leave in one write.
    if (!SendBatch::defer(shared_from_this())) start_sending();
}

void Connection::start_sending() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->start_write(); });
}

void Connection::close(bool flush_first) {
    std::lock_guard lock(out_mutex_);
    if (closing_) return;
    closing_ = true;
    // write_active_ counts too: the last bytes may already be in writing_ with pending_ empty.
    if (flush_first && (write_active_ || !pending_.empty())) {
        close_after_flush_ = true;
        return;  // the write completion closes
    }
    // Posted because shut() touches the socket and may run only on the connection's own thread,
    // while close() may be called from others.
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->shut("closed"); });
}

void Connection::start_write() {
    {
        std::lock_guard lock(out_mutex_);
        if (shut_) {
            write_active_ = false;
            return;
        }
        // The write reads writing_ until it completes, so senders must append to the other buffer
        // meanwhile.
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
        // A buffer grown by a burst is released; one of up to 64 KiB is kept for the next write.
        if (writing_.capacity() > 64 * 1024) net::Bytes().swap(writing_);
        // Everything queued during the last write goes out as one. write_active_ stays true across
        // it, and a requested close waits until nothing is pending.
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
    // The budget, the address slot and the hub's notice below must each be settled exactly once,
    // though several handlers can end up here.
    if (shut_) return;
    shut_ = true;
    {
        std::lock_guard lock(out_mutex_);
        // Set under the lock, so a sender on another thread either queued before the buffer is
        // dropped or sees the connection closed.
        closing_ = true;
        close_after_flush_ = false;
        net::Bytes().swap(pending_);
    }
    std::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
    idle_timer_.cancel();
    // Handlers still hold this object for a while: give its memory back now.
    reader_ = FrameReader();
    budget_.give(held_);
    held_ = 0;
    budget_.note_closed();
    book_.release(address_);
    hub_.on_closed(shared_from_this());
}

// ---- TcpServer

TcpServer::TcpServer(const ServerConfig& config, Hub& hub, IoPool& pool)
    : config_(config),
      hub_(hub),
      pool_(pool),
      book_(config.limits.connections_per_address),
      budget_(config.limits.frame_budget_bytes),
      acceptor_(pool.first()),
      retry_(pool.first()),
      trim_(pool.first()) {}

TcpServer::~TcpServer() = default;

void TcpServer::listen() {
#if defined(__GLIBC__)
    // Frame buffers as long as an attacker's are mapped on their own, so that freeing one gives
    // it back at once. Left alone, glibc raises this threshold after the first such free and
    // serves the next ones from thread heaps that trimming does not shrink.
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, 256 * 1024) == 1;
    (void)fixed;
#endif
    // A bind address that does not parse throws here, before the acceptor is opened.
    const asio::ip::tcp::endpoint ep(asio::ip::make_address(config_.bind_address), config_.port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    // Read back from the socket, because with a configured port of 0 the system picks one.
    port_ = acceptor_.local_endpoint().port();
    accept();
    trim_now_and_then();
}

void TcpServer::trim_now_and_then() {
    trim_.expires_after(std::chrono::seconds(1));
    trim_.async_wait([this](const std::error_code& ec) {
        // Once the acceptor is closed the timer is not armed again, which ends the chain.
        if (ec || !acceptor_.is_open()) return;
        // After a burst the allocator keeps the freed pages; hand them back.
        if (budget_.worth_trimming()) {
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
        }
        trim_now_and_then();
    });
}

// Posted to the acceptor's thread, since its handlers use the same objects. Connections already
// open are left running. The handlers hold a plain this, so the server must outlive them.
void TcpServer::stop_accepting() {
    asio::post(acceptor_.get_executor(), [this] {
        std::error_code ec;
        acceptor_.close(ec);
        retry_.cancel();
        trim_.cancel();
    });
}

void TcpServer::accept() {
    acceptor_.async_accept(
        pool_.next(), [this](const std::error_code& ec, asio::ip::tcp::socket socket) {
            // The open check catches a completion that was already queued when the acceptor was
            // closed.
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
            // A peer that is gone already has no readable endpoint; such connections are counted
            // together under "?".
            const std::string address = aec ? std::string("?") : remote.address().to_string();
            // A slot taken here is given back by the connection's shut(), not by the acceptor.
            if (!book_.acquire(address)) {
                log_info("connection from {} refused: {} already open", address,
                         config_.limits.connections_per_address);
                socket.close(aec);
            } else {
                auto c = std::make_shared<Connection>(std::move(socket), hub_, config_.limits,
                                                      book_, budget_, address);
                // The first use of the socket by the connection has to happen on its own context's
                // thread.
                asio::post(c->executor(), [c] { c->start(); });
            }
            // Armed again after a refusal as well, so one address at its limit does not stop the
            // others.
            accept();
        });
}

}  // namespace pig::server
