// The TCP side: a pool of io_contexts, one thread each (thread i is the hub's shard i); an acceptor
// that spreads connections over them; and one Connection per socket, which reads frames (bounded
// rate, bounded time for a frame that has begun), hands them to the hub and writes what the hub
// sends. A connection's socket is only ever touched on its own context's thread; send and close
// from elsewhere post. Memory is bounded against floods: all unfinished frames together share one
// budget, a connection not signed in may hold only a small one, and a connection that never asks
// for a session is dropped after a short time; what a burst held goes back to the system.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "config.hpp"
#include "hub.hpp"
#include "net/frame_reader.hpp"
#include "token_bucket.hpp"

namespace pig::server {

using net::FrameReader;

class IoPool {
  public:
    explicit IoPool(int threads);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;

    asio::io_context& first() { return *contexts_.front(); }
    asio::io_context& at(std::size_t i) { return *contexts_.at(i); }
    asio::io_context& next();
    std::size_t size() const { return contexts_.size(); }
    void run();
    void stop();

  private:
    using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<Guard> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

// Bytes held in unfinished frames by all connections together. Thread-safe.
class FrameBudget {
  public:
    explicit FrameBudget(std::size_t limit) : limit_(limit) {}
    // False, and nothing taken, when n more bytes would go over the limit.
    bool take(std::size_t n);
    void add(std::size_t n);  // whatever the limit
    void give(std::size_t n);
    void note_closed() { ++closed_; }
    std::size_t held() const { return held_.load(); }
    // Whether enough was freed since the last call that the heap is worth trimming; resets.
    bool worth_trimming();

  private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> freed_{0};  // in big pieces, since the last trim
    std::atomic<std::size_t> closed_{0};
};

// Open connections per address (IPv6 per /64).
class AddressBook {
  public:
    explicit AddressBook(int per_address) : per_address_(per_address) {}
    bool acquire(const std::string& address);
    void release(const std::string& address);
    std::size_t total() const;

  private:
    mutable std::mutex mutex_;
    int per_address_;
    std::unordered_map<std::string, int> counts_;
    std::size_t total_ = 0;
};

class Connection final : public Link, public std::enable_shared_from_this<Connection> {
  public:
    Connection(asio::ip::tcp::socket socket, Hub& hub, const Limits& limits, AddressBook& book,
               FrameBudget& budget, std::string address);
    ~Connection() override;

    void start();
    asio::any_io_executor executor() { return socket_.get_executor(); }
    void send(net::Bytes frame) override;
    void close(bool flush_first) override;
    const std::string& address() const override { return address_; }

  protected:
    void start_sending() override;

  private:
    void wait_readable();
    void on_readable(const std::error_code& ec);
    void process();
    void arm_timer(std::chrono::steady_clock::duration after, bool throttle);
    // Brings the budget in line with what the reader holds now.
    void account_held();
    void start_write();
    void on_written(const std::error_code& ec);
    void shut(const char* why);

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::steady_timer idle_timer_;
    Hub& hub_;
    const Limits& limits_;
    AddressBook& book_;
    FrameBudget& budget_;
    std::string address_;
    FrameReader reader_;

    // Own thread only.
    TokenBucket frames_;
    bool throttled_ = false;
    bool timing_frame_ = false;
    std::uint64_t timer_serial_ = 0;
    bool shut_ = false;
    std::size_t held_ = 0;  // bytes of this reader counted in the budget

    // Shared with other threads.
    std::mutex out_mutex_;
    net::Bytes pending_;
    net::Bytes writing_;
    bool write_active_ = false;
    bool close_after_flush_ = false;
    std::atomic<bool> closing_{false};  // no more frames are handed to the hub
};

class TcpServer {
  public:
    TcpServer(const ServerConfig& config, Hub& hub, IoPool& pool);
    ~TcpServer();

    // Binds and starts accepting; throws std::system_error when the address cannot be bound.
    void listen();
    void stop_accepting();
    std::uint16_t port() const { return port_; }
    std::size_t connections() const { return book_.total(); }
    std::size_t frame_bytes_held() const { return budget_.held(); }

  private:
    void accept();
    void trim_now_and_then();

    const ServerConfig& config_;
    Hub& hub_;
    IoPool& pool_;
    AddressBook book_;
    FrameBudget budget_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    asio::steady_timer trim_;
    std::uint16_t port_ = 0;
};

}  // namespace pig::server
