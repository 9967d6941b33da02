// Load generator for pig-server: starts the real program as a child process on loopback, opens K
// sessions with a few client threads and either holds them idle or plays matches.
//
//   BM_IdleSessions/K     K signed-in guests held idle on one server thread: server memory per
//                         session (RSS growth over the empty server).
//   BM_IdleSessionsTwoNodes/K
//                         the same with K guests asked for, half on each of two nodes on one
//                         PostgreSQL and one nats-server, all started here. The clients live in
//                         child processes (one descriptor limit each), so a node is filled up to
//                         what it holds itself: sessions held, its descriptor limit, memory per
//                         session and idle CPU on each node.
//   BM_Matches/M/T/W      M simultaneous two-player matches on T server threads, played to the
//                         end, each player thinking W ms (0 to 2W, uniform) before every roll or
//                         hold: messages per second (in all and per server thread), p50/p99 of
//                         the time from a roll command to its die value. W = 0 is a saturation
//                         test: players answer at once, so the latency is the server's queue.
//                         `vs_1_thread` is the messages per second against the run with one
//                         server thread and the same M and W earlier in this process (1, 2 and 4
//                         threads run in that order, so the ratios come from one run).
//   BM_MatchesTwoNodes/M/T/W
//                         M matches across two nodes of T threads each, on one PostgreSQL and
//                         one nats-server started here: in each, a player on node a creates an
//                         invitation code and a player on node b adds it, so a owns every match
//                         and b relays its player's events and commands over the bus. Played as
//                         in BM_Matches: messages per second (in all and per node thread),
//                         p50/p99 roll to die value in all and by the roller's node (_a the
//                         owner, _b relayed), `vs_1_thread` against T = 1 in this process, and
//                         `texts_told`, which is 0 unless the server refused or lost a code.
//
// Bounded: every phase has a deadline, the child is stopped at the end, everything stays on
// 127.0.0.1. The descriptor limit is raised where allowed and K is clamped to what it allows
// (the counter `sessions` says how many were really held).
//
// Sections: the server process; the client; clients in child processes; the benchmarks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "nats_fixture.hpp"
#include "net/frame_reader.hpp"
#include "net/message.hpp"
#include "net/params.hpp"
#include "postgres_fixture.hpp"
#include "rules/partita_pig.hpp"
#include "server/server.hpp"

// Measures a server from outside: clocks and counters on the client side for traffic, /proc for
// memory and processor time. Each benchmark iteration builds a ServerProcess, then a Crowd that
// spreads its Clients over a few io_context threads, signs them in by batches and, for matches,
// posts the entry into a room to each. From there a Client is driven by the messages it receives.
// Clients touch their own state on one thread without locks and share only Totals, which the
// benchmark thread polls. The Crowd is declared after the server, so it disconnects and joins its
// threads before the server is stopped.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace net = pig::net;

// ---- the server process

std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

class ServerProcess {
  public:
    // `node`: the --db, --bus and --node of a cluster's node instead of a file of its own.
    struct Node {
        std::string db, bus, name;
    };
    explicit ServerProcess(int threads, const Node* node = nullptr) {
        dir_ = std::filesystem::temp_directory_path() /
               ("pig_load_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(dir_);
        // Limits for a load test: one address opens every connection, and players answer at
        // once instead of at a human pace.
        std::ofstream(dir_ / "config.json") << R"({"limits":{"connections_per_address":1000000,
            "frames_per_second":1000000,"frame_burst":1000000,"max_sessions":1000000,
            "sessions_per_address":1000000,"max_address_share":1,
            "session_grants_per_second":1000000,"session_grant_burst":1000000},
            "sessions":{"counts_interval_seconds":1}})";
        port_ = free_port();
        // PIG_LOAD_SERVER runs another build of the server (to compare two side by side).
        const char* other = std::getenv("PIG_LOAD_SERVER");
        const std::string bin = other != nullptr && *other != 0 ? other : PIG_SERVER_BINARY;
        std::vector<std::string> args = {bin,
                                         "--port",
                                         std::to_string(port_),
                                         "--db",
                                         (dir_ / "pig.db").string(),
                                         "--threads",
                                         std::to_string(threads),
                                         "--config",
                                         (dir_ / "config.json").string()};
        if (node != nullptr) {
            args[4] = node->db;
            args.insert(args.end(), {"--bus", node->bus, "--node", node->name});
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const auto log = (dir_ / "server.log").string();
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + bin);
        }
        posix_spawn_file_actions_destroy(&fa);
        const auto deadline = Clock::now() + 10s;
        for (;;) {
            asio::io_context io;
            asio::ip::tcp::socket s(io);
            std::error_code ec;
            s.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
            if (!ec) break;
            if (Clock::now() > deadline) throw std::runtime_error("server did not start");
            std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(100ms);  // let it settle after the probe
    }
    ~ServerProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::uint16_t port() const { return port_; }
    std::string log() const {
        std::ifstream in(dir_ / "server.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The soft RLIMIT_NOFILE the server runs with (it raises its own as far as it may).
    std::size_t descriptor_limit() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/limits");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Max open files", 0) != 0) continue;
            std::istringstream fields(line.substr(14));
            std::string soft;
            fields >> soft;
            return soft == "unlimited" ? SIZE_MAX : std::stoull(soft);
        }
        return 0;
    }
    std::size_t rss_bytes() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
        }
        return 0;
    }
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15; ++i) {
            rest >> field;
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

  private:
    static inline int counter_ = 0;
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
};

// ---- the client

struct Totals {
    std::atomic<std::size_t> signed_in{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<std::size_t> closed{0};            // signed in, then the server closed it
    std::atomic<std::int64_t> connected_told{-1};  // the last count of players connected
    std::atomic<std::size_t> texts{0};             // texts the server told (1,47)
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> received{0};
    std::mutex mutex;
    std::vector<std::uint32_t> latencies_us;
    std::string first_text;  // of those, for a run that fails
};

// One simulated player. Runs entirely on its io_context's thread.
class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(asio::io_context& io, std::uint16_t port, std::string name, Totals& totals, int think_ms,
           std::uint32_t seed, asio::ip::address source = {})
        : socket_(io),
          timer_(io),
          source_(source),
          port_(port),
          name_(std::move(name)),
          totals_(totals),
          think_ms_(think_ms),
          rng_(seed) {}

    void start() {
        if (!source_.is_unspecified()) {
            // From an address of its own: each process's clients get the whole range of
            // ephemeral ports, picked at connect (so the port is free for this destination).
            std::error_code ec;
            socket_.open(asio::ip::tcp::v4(), ec);
            if (!ec) {
                const int on = 1;
                ::setsockopt(socket_.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on,
                             sizeof on);
                socket_.bind({source_, 0}, ec);
            }
            if (ec) return fail();
        }
        socket_.async_connect({asio::ip::make_address("127.0.0.1"), port_},
                              [self = shared_from_this()](const std::error_code& ec) {
                                  if (ec) return self->fail();
                                  self->socket_.set_option(asio::ip::tcp::no_delay(true));
                                  self->write_frame(net::frame_session_request());
                                  self->read();
                              });
    }
    // Players arrive at the rooms spread over `spread` rather than in the same instant.
    void enter_scatto(Clock::duration spread) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(spread).count();
        if (us <= 0) return send(1, 29);
        timer_.expires_after(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, us)(rng_)));
        timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (!ec) self->send(1, 29);
        });
    }
    // An invitation by code (1,32): "CREATE:code" or "ADD:code", after up to `spread`.
    // `on_code` runs (on this client's thread) when the server confirms the code (1,46).
    void invite(std::string text, Clock::duration spread, std::function<void()> on_code = {}) {
        on_code_ = std::move(on_code);
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(spread).count();
        if (us <= 0) return send(1, 32, {net::param_text(text)});
        timer_.expires_after(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, us)(rng_)));
        timer_.async_wait([self = shared_from_this(), text](const std::error_code& ec) {
            if (!ec) self->send(1, 32, {net::param_text(text)});
        });
    }
    void flush_latencies() {
        if (latencies_.empty()) return;
        std::lock_guard l(totals_.mutex);
        totals_.latencies_us.insert(totals_.latencies_us.end(), latencies_.begin(),
                                    latencies_.end());
        latencies_.clear();
    }
    void close() {
        closing_ = true;
        std::error_code ec;
        socket_.close(ec);
    }

  private:
    void fail() {
        if (!failed_) ++totals_.failed;
        failed_ = true;
    }
    void read() {
        socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](
                                                        const std::error_code& ec, std::size_t n) {
            if (ec) {
                if (self->signed_in_ && !self->closing_) ++self->totals_.closed;
                return;
            }
            self->reader_.feed(net::ByteView(self->buf_.data(), n));
            while (auto p = self->reader_.next()) self->on_payload(*p);
            self->read();
        });
    }
    void on_payload(net::ByteView bytes) {
        if (bytes.empty()) return;
        const auto p = net::parse_server_payload(bytes);
        if (p.kind == net::kind::session_granted) {
            send(1, 33, {net::param_text("ENGLISH")});
            send(1, 31, {net::param_u64(15)});
            send(1, 38, {net::param_text(name_)});
            return;
        }
        if (p.kind != net::kind::data || p.message.number != next_in_) return;
        if (next_in_ % 5 == 0) write_frame(net::frame_client_ack(next_in_));
        ++next_in_;
        ++totals_.received;
        const auto& cmd = p.message.command;
        if (cmd.size() != 2) return;
        on_message(cmd[0], cmd[1], p.message.params);
    }
    void on_message(int g, int c, const net::Parametri& prm) {
        if (g == 1 && c == 13) {
            if (net::read_bool(prm, 1) && !signed_in_) {
                signed_in_ = true;
                ++totals_.signed_in;
            }
            return;
        }
        if (g == 1 && c == 2) {
            totals_.connected_told = net::read_i32(prm, 1);
            return;
        }
        if (g == 1 && c == 46) {
            if (on_code_) std::exchange(on_code_, {})();
            return;
        }
        if (g == 1 && c == 47) {
            if (totals_.texts++ == 0) {
                std::lock_guard l(totals_.mutex);
                totals_.first_text = net::read_text(prm, 1);
            }
            return;
        }
        if (g != 2) return;
        switch (c) {
            case 12:
                seat_ = net::read_byte(prm, 1);
                total_ = hand_ = 0;
                return;
            case 6:
                if (net::read_byte(prm, 1, 1) == seat_ && rolled_) {
                    rolled_ = false;
                    latencies_.push_back(static_cast<std::uint32_t>(
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                              t_roll_)
                            .count()));
                }
                return;
            case 7:
                if (net::read_byte(prm, 1, 1) == seat_) hand_ = net::read_byte(prm, 1, 0);
                return;
            case 9:
                if (net::read_byte(prm, 1, 1) == seat_) total_ = net::read_byte(prm, 1, 0);
                return;
            case 4:
                if (net::read_byte(prm, 1, 0) != seat_) return;
                if (think_ms_ <= 0) return decide();
                timer_.expires_after(std::chrono::microseconds(
                    std::uniform_int_distribution<int>(0, 2000 * think_ms_)(rng_)));
                timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
                    if (!ec) self->decide();
                });
                return;
            case 14:
                flush_latencies();  // before the count: whoever sees it finished reads them
                ++totals_.finished;
                return;
            default:
                return;
        }
    }
    // Roll until 20 points are at stake (or the win is in hand), then hold.
    void decide() {
        if (hand_ < 20 && total_ + hand_ < Pig::PartitaPig::punti_vittoria) {
            t_roll_ = Clock::now();
            rolled_ = true;
            send(2, 2);
        } else {
            send(2, 1);
        }
    }
    void send(std::uint8_t g, std::uint8_t c, std::vector<net::Bytes> params = {}) {
        const net::Byte cmd[2] = {g, c};
        write_frame(net::Frame(net::encode_data_message(next_out_++, cmd, params)));
        ++totals_.sent;
    }
    void write_frame(const net::Frame& f) {
        const auto bytes = net::encode_frame(f);
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        if (!writing_) write();
    }
    void write() {
        writing_ = true;
        out_.swap(pending_);
        pending_.clear();
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              self->writing_ = false;
                              if (ec) return;
                              if (!self->pending_.empty()) self->write();
                          });
    }

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::ip::address source_;
    std::uint16_t port_;
    std::string name_;
    Totals& totals_;
    int think_ms_;
    std::minstd_rand rng_;
    std::array<net::Byte, 2048> buf_{};
    pig::net::FrameReader reader_;
    net::Bytes pending_, out_;
    bool writing_ = false;
    bool failed_ = false;
    bool signed_in_ = false;
    bool closing_ = false;
    std::uint32_t next_out_ = 0, next_in_ = 0;
    std::uint8_t seat_ = 255, total_ = 0, hand_ = 0;
    bool rolled_ = false;
    Clock::time_point t_roll_;
    std::vector<std::uint32_t> latencies_;
    std::function<void()> on_code_;
};

// Client threads, each with its own io_context. Names are "p" and a number from `first`.
class Crowd {
  public:
    Crowd(int threads, std::uint16_t port, int think_ms = 0, asio::ip::address source = {},
          std::size_t first = 0)
        : port_(port), think_ms_(think_ms), source_(source), first_(first) {
        for (int i = 0; i < threads; ++i) {
            ios_.push_back(std::make_unique<asio::io_context>(1));
            guards_.emplace_back(asio::make_work_guard(*ios_.back()));
        }
        for (auto& io : ios_) threads_.emplace_back([io = io.get()] { io->run(); });
    }
    ~Crowd() {
        for (std::size_t i = 0; i < ios_.size(); ++i) {
            asio::post(*ios_[i], [this, i] {
                for (std::size_t k = i; k < clients_.size(); k += ios_.size()) clients_[k]->close();
            });
        }
        guards_.clear();
        for (auto& t : threads_) t.join();
    }
    // Opens n more sessions, signing each in; waits (bounded) for all of them.
    bool open(std::size_t n, Clock::time_point deadline) {
        return open_batches(n, deadline, Clock::duration::max()) && totals.failed == 0;
    }
    // Opens up to n more, and stops once no sign-in has come for `stall`: the server holds no
    // more. How many did is in `totals`. False only at the deadline.
    bool fill(std::size_t n, Clock::duration stall, Clock::time_point deadline) {
        return open_batches(n, deadline, stall);
    }
    void each(const std::function<void(Client&)>& f) {
        for (std::size_t i = 0; i < clients_.size(); ++i) at(i, f);
    }
    // Runs f on client i's thread; may be called from any thread once the crowd is open.
    void at(std::size_t i, const std::function<void(Client&)>& f) {
        asio::post(*ios_[i % ios_.size()], [c = clients_[i], f] { f(*c); });
    }
    std::size_t size() const { return clients_.size(); }

    Totals totals;

  private:
    bool open_batches(std::size_t n, Clock::time_point deadline, Clock::duration stall) {
        const std::size_t base = clients_.size();
        const std::size_t batch = 500;
        for (std::size_t done = 0; done < n; done += batch) {
            const std::size_t m = std::min(batch, n - done);
            for (std::size_t k = 0; k < m; ++k) {
                const auto idx = clients_.size();
                auto& io = *ios_[idx % ios_.size()];
                std::string name = "p";
                name += std::to_string(first_ + idx);
                clients_.push_back(std::make_shared<Client>(
                    io, port_, std::move(name), totals, think_ms_,
                    static_cast<std::uint32_t>(first_ + idx + 1), source_));
                asio::post(io, [c = clients_.back()] { c->start(); });
            }
            auto last = totals.signed_in + totals.failed;
            auto progress = Clock::now();
            while (totals.signed_in + totals.failed < base + done + m) {
                const auto now = Clock::now();
                if (now > deadline) return false;
                if (const auto seen = totals.signed_in + totals.failed; seen != last) {
                    last = seen;
                    progress = now;
                } else if (now - progress > stall) {
                    return true;
                }
                std::this_thread::sleep_for(1ms);
            }
        }
        return true;
    }

    std::uint16_t port_;
    int think_ms_;
    asio::ip::address source_;
    std::size_t first_;
    std::vector<std::unique_ptr<asio::io_context>> ios_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
    // Declared after ios_ and so destroyed before it: a socket must not outlive its io_context.
    std::vector<std::shared_ptr<Client>> clients_;
};

std::size_t descriptor_budget() {
    // The server and this process each need one descriptor per session and a few more.
    const auto mine = pig::server::raise_descriptor_limit(1 << 20);
    // A limit of 1024 gives 824; a limit of 200 or less gives 0 instead of wrapping round.
    return mine > 200 ? mine - 200 : 0;
}

// ---- clients in child processes

// One forked process holding up to `n` clients of one node, as many as its own descriptor
// limit lets it. It signs them in (stopping when the node takes no more), reports, and stays
// until told to stop: 'r' on its pipe asks for a report, the pipe's end (or the parent's
// death) stops it. A report is one line: signed_in failed closed connected_told.
// Fork only while the parent runs no thread of its own: the child starts its threads afresh.
class CrowdProcess {
  public:
    struct Report {
        std::size_t signed_in = 0, failed = 0, closed = 0;
        std::int64_t connected_told = -1;
        std::size_t held() const { return signed_in - std::min(signed_in, closed); }
    };

    // Clients a child can hold: its descriptor limit less what the process needs besides, and
    // fewer than the ephemeral ports of its one source address. PIG_LOAD_CLIENTS_PER_PROCESS
    // lowers it, to see the crowd spread over more processes than the limit needs.
    static std::size_t capacity() {
        const auto limit = pig::server::raise_descriptor_limit(1 << 20);
        std::size_t n = limit > 100 ? limit - 100 : 0;
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        std::size_t low = 0, high = 0;
        if (range >> low >> high && high > low + 1000) n = std::min(n, high - low - 1000);
        if (const char* cap = std::getenv("PIG_LOAD_CLIENTS_PER_PROCESS"); cap != nullptr) {
            n = std::min<std::size_t>(n, std::strtoull(cap, nullptr, 10));
        }
        return n;
    }
    static std::size_t process_limit() { return pig::server::raise_descriptor_limit(1 << 20); }

    CrowdProcess(std::uint16_t port, std::size_t n, const asio::ip::address& source,
                 std::size_t first_name) {
        int down[2], up[2];
        if (::pipe(down) != 0) throw std::runtime_error("pipe");
        if (::pipe(up) != 0) {
            ::close(down[0]);
            ::close(down[1]);
            throw std::runtime_error("pipe");
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            // Nothing of the parent's: the other children see their pipes end only when the
            // parent closes them.
            const auto in = static_cast<unsigned>(down[0]), out = static_cast<unsigned>(up[1]);
            const auto lo = std::min(in, out), hi = std::max(in, out);
            if (lo > 3) ::close_range(3, lo - 1, 0);
            if (hi > lo + 1) ::close_range(lo + 1, hi - 1, 0);
            ::close_range(hi + 1, ~0u, 0);
            ::_exit(run_child(static_cast<int>(in), static_cast<int>(out), port, n, source,
                              first_name));
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    // The pipe's end stops a child that has reported; one still signing in (the benchmark
    // gave up on it) is killed after a while.
    ~CrowdProcess() {
        ::close(to_);
        ::close(from_);
        int status = 0;
        const auto deadline = Clock::now() + 20s;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    CrowdProcess(const CrowdProcess&) = delete;
    CrowdProcess& operator=(const CrowdProcess&) = delete;

    // The report sent once the child has signed in what it could; throws at the deadline.
    Report ready(Clock::time_point deadline) { return read_report(deadline); }
    Report ask(Clock::time_point deadline) {
        if (::write(to_, "r", 1) != 1) throw std::runtime_error("a crowd process is gone");
        return read_report(deadline);
    }

  private:
    static int run_child(int in, int out, std::uint16_t port, std::size_t n,
                         const asio::ip::address& source, std::size_t first_name) {
        try {
            pig::server::raise_descriptor_limit(1 << 20);
            Crowd crowd(2, port, 0, source, first_name);
            const auto say = [&] {
                char line[128];
                const int len =
                    std::snprintf(line, sizeof line, "%zu %zu %zu %" PRId64 "\n",
                                  crowd.totals.signed_in.load(), crowd.totals.failed.load(),
                                  crowd.totals.closed.load(), crowd.totals.connected_told.load());
                return ::write(out, line, static_cast<std::size_t>(len)) == len;
            };
            // A node that holds no more leaves the rest waiting in its backlog: after five
            // seconds without a sign-in it is taken as full.
            if (!crowd.fill(n, 5s, Clock::now() + 300s)) return 2;
            if (!say()) return 3;
            char c = 0;
            while (::read(in, &c, 1) == 1) {
                if (c == 'r' && !say()) return 3;
            }
            return 0;
        } catch (...) {
            return 4;
        }
    }

    Report read_report(Clock::time_point deadline) {
        std::string line;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{from_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                throw std::runtime_error("a crowd process did not report in time");
            }
            char c = 0;
            if (::read(from_, &c, 1) != 1) throw std::runtime_error("a crowd process ended");
            if (c == '\n') break;
            line += c;
        }
        Report r;
        long long told = -1;
        if (std::sscanf(line.c_str(), "%zu %zu %zu %lld", &r.signed_in, &r.failed, &r.closed,
                        &told) != 4) {
            throw std::runtime_error("a crowd process said: " + line);
        }
        r.connected_told = told;
        return r;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// ---- the benchmarks

void BM_IdleSessions(benchmark::State& state) {
    const auto wanted = static_cast<std::size_t>(state.range(0));
    const auto k = std::min(wanted, descriptor_budget());
    for (auto _ : state) {
        ServerProcess server(1);
        const auto empty_rss = server.rss_bytes();
        const auto start = Clock::now();
        Crowd crowd(4, server.port());
        if (!crowd.open(k, start + 120s)) {
            state.SkipWithError("sessions could not all be opened and signed in");
            return;
        }
        const double setup = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(2500ms);  // counts settle, acknowledgements drain
        const auto cpu_before = server.cpu_seconds();
        std::this_thread::sleep_for(2000ms);  // idle: what does holding them cost?
        const auto idle_cpu = (server.cpu_seconds() - cpu_before) / 2.0;
        const auto rss = server.rss_bytes();
        state.SetIterationTime(setup);
        state.counters["sessions"] = static_cast<double>(k);
        state.counters["server_MB"] = static_cast<double>(rss) / 1e6;
        state.counters["empty_server_MB"] = static_cast<double>(empty_rss) / 1e6;
        state.counters["bytes_per_session"] =
            static_cast<double>(rss - empty_rss) / static_cast<double>(k);
        state.counters["idle_cpu_share"] = idle_cpu;
        state.counters["sign_ins_per_s"] = static_cast<double>(k) / setup;
    }
}

// Messages per second of the one-thread run, by matches and think time.
std::map<std::pair<std::size_t, int>, double>& one_thread_rates() {
    static std::map<std::pair<std::size_t, int>, double> rates;
    return rates;
}

// Half of the sessions asked for go to each node. Each node is filled by crowd processes one
// after another (both nodes at once) until it has what it was asked for or a process got fewer
// than it asked: the node holds no more, and its log says why (`accept failed` once it is out
// of descriptors). The label says how many each node held and what stopped it.
void BM_IdleSessionsTwoNodes(benchmark::State& state) {
    const auto wanted = static_cast<std::size_t>(state.range(0));
    const std::size_t per_process = CrowdProcess::capacity();
    if (per_process == 0) {
        state.SkipWithError("no descriptors for the clients");
        return;
    }
    for (auto _ : state) {
        pig::server::test::PostgresServer pg;
        pig::server::test::NatsServer nats;
        const std::string db = pg.fresh_database();
        const ServerProcess::Node na{db, nats.url(), "a"};
        const ServerProcess::Node nb{db, nats.url(), "b"};
        ServerProcess a(1, &na);
        ServerProcess b(1, &nb);
        struct Side {
            const char* name;
            ServerProcess& node;
            std::size_t wanted;
            std::size_t empty_rss = 0;
            std::vector<std::unique_ptr<CrowdProcess>> crowds{};
            std::size_t signed_in = 0;
            bool full = false;
            std::size_t held = 0;
            std::int64_t told = -1;
            double cpu = 0;
        };
        Side sides[2] = {{"a", a, wanted / 2}, {"b", b, wanted - wanted / 2}};
        for (auto& s : sides) s.empty_rss = s.node.rss_bytes();
        const auto start = Clock::now();
        const auto deadline = start + 900s;
        std::size_t processes = 0, failed = 0;
        try {
            for (;;) {
                struct Started {
                    Side* side;
                    CrowdProcess* crowd;
                    std::size_t asked;
                };
                std::vector<Started> round;
                for (auto& s : sides) {
                    if (s.full || s.signed_in >= s.wanted) continue;
                    const auto n = std::min(per_process, s.wanted - s.signed_in);
                    // 127.0.0.10, .11, ...: a source address per process.
                    const asio::ip::address_v4 source(0x7f00000aU +
                                                      static_cast<std::uint32_t>(processes));
                    s.crowds.push_back(std::make_unique<CrowdProcess>(s.node.port(), n, source,
                                                                      processes * 1000000));
                    round.push_back({&s, s.crowds.back().get(), n});
                    ++processes;
                }
                if (round.empty()) break;
                for (const auto& r : round) {
                    const auto report = r.crowd->ready(deadline);
                    r.side->signed_in += report.signed_in;
                    failed += report.failed;
                    if (report.signed_in < r.asked) r.side->full = true;
                }
            }
            const double setup = std::chrono::duration<double>(Clock::now() - start).count();
            std::this_thread::sleep_for(2500ms);  // counts settle across the nodes
            // Five seconds: CPU time comes in ticks of 10 ms, so a share of 0.002 still shows.
            for (auto& s : sides) s.cpu = s.node.cpu_seconds();
            std::this_thread::sleep_for(5000ms);
            for (auto& s : sides) s.cpu = (s.node.cpu_seconds() - s.cpu) / 5.0;
            for (auto& s : sides) {
                for (auto& c : s.crowds) {
                    const auto report = c->ask(Clock::now() + 30s);
                    s.held += report.held();
                    if (s.told < 0) s.told = report.connected_told;
                }
            }
            std::string label;
            for (auto& s : sides) {
                const auto limit = s.node.descriptor_limit();
                const std::string n = s.name;
                state.counters["sessions_" + n] = static_cast<double>(s.held);
                state.counters["nofile_" + n] = static_cast<double>(limit);
                state.counters["bytes_per_session_" + n] =
                    s.held == 0 ? 0
                                : (static_cast<double>(s.node.rss_bytes()) -
                                   static_cast<double>(s.empty_rss)) /
                                      static_cast<double>(s.held);
                state.counters["idle_cpu_share_" + n] = s.cpu;
                // What this node's players are told is connected: both nodes' sessions.
                state.counters["connected_told_" + n] = static_cast<double>(s.told);
                label += n + ": " + std::to_string(s.held) + " of " + std::to_string(s.wanted);
                if (s.held < s.wanted) {
                    label += s.node.log().find("accept failed") != std::string::npos
                                 ? " (out of descriptors, limit " + std::to_string(limit) + ")"
                                 : " (stopped, nothing in its log says why)";
                }
                label += "; ";
            }
            state.SetLabel(label.substr(0, label.size() - 2));
            state.SetIterationTime(setup);
            state.counters["requested"] = static_cast<double>(wanted);
            state.counters["sessions"] = static_cast<double>(sides[0].held + sides[1].held);
            state.counters["failed"] = static_cast<double>(failed);
            state.counters["crowd_processes"] = static_cast<double>(processes);
            state.counters["clients_per_process"] = static_cast<double>(per_process);
            state.counters["nofile_per_process"] =
                static_cast<double>(CrowdProcess::process_limit());
            state.counters["sign_ins_per_s"] =
                static_cast<double>(sides[0].signed_in + sides[1].signed_in) / setup;
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

void BM_Matches(benchmark::State& state) {
    const auto matches = static_cast<std::size_t>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const int think_ms = static_cast<int>(state.range(2));
    const auto players = std::min(matches * 2, descriptor_budget() & ~std::size_t{1});
    for (auto _ : state) {
        ServerProcess server(threads);
        Crowd crowd(4, server.port(), think_ms);
        if (!crowd.open(players, Clock::now() + 60s)) {
            state.SkipWithError("players could not all sign in");
            return;
        }
        std::this_thread::sleep_for(1200ms);
        const auto sent0 = crowd.totals.sent.load();
        const auto recv0 = crowd.totals.received.load();
        const auto cpu0 = server.cpu_seconds();
        const auto start = Clock::now();
        const Clock::duration spread = think_ms > 0 ? 1s : 0s;
        crowd.each([spread](Client& c) { c.enter_scatto(spread); });
        const auto deadline = start + 240s;
        while (crowd.totals.finished < players && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = server.cpu_seconds() - cpu0;
        if (crowd.totals.finished < players) {
            state.SkipWithError("matches did not finish in time");
            return;
        }
        const auto msgs = (crowd.totals.sent - sent0) + (crowd.totals.received - recv0);
        auto lat = crowd.totals.latencies_us;
        std::sort(lat.begin(), lat.end());
        const auto pct = [&](double q) {
            return lat.empty() ? 0.0
                               : static_cast<double>(lat[static_cast<std::size_t>(
                                     q * static_cast<double>(lat.size() - 1))]);
        };
        state.SetIterationTime(elapsed);
        state.counters["matches"] = static_cast<double>(players / 2);
        state.counters["server_threads"] = threads;
        state.counters["think_ms"] = think_ms;
        state.counters["server_cpu_share"] = cpu / elapsed;
        const double rate = static_cast<double>(msgs) / elapsed;
        if (threads == 1) one_thread_rates()[{matches, think_ms}] = rate;
        const auto base = one_thread_rates().find({matches, think_ms});
        state.counters["msgs_per_s"] = rate;
        state.counters["msgs_per_s_per_thread"] = rate / threads;
        state.counters["vs_1_thread"] =
            base != one_thread_rates().end() && base->second > 0 ? rate / base->second : 0;
        state.counters["msgs_per_server_cpu_s"] = cpu > 0 ? static_cast<double>(msgs) / cpu : 0;
        state.counters["rolls"] = static_cast<double>(lat.size());
        state.counters["roll_p50_us"] = pct(0.50);
        state.counters["roll_p99_us"] = pct(0.99);
        state.counters["roll_max_us"] = lat.empty() ? 0 : lat.back();
    }
}

// Messages per second of the one-thread run of the two-node case, by matches and think time.
std::map<std::pair<std::size_t, int>, double>& two_node_one_thread_rates() {
    static std::map<std::pair<std::size_t, int>, double> rates;
    return rates;
}

// The value at quantile q of sorted latencies (0 when there are none).
double quantile(const std::vector<std::uint32_t>& sorted, double q) {
    return sorted.empty()
               ? 0.0
               : static_cast<double>(
                     sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]);
}

// Player i of node a creates the code "m<i>", player i of node b adds it once a has it
// confirmed: a owns every match, b relays its player's half over the bus. Players only start
// inviting once both nodes count every player, which shows that each hears the other.
void BM_MatchesTwoNodes(benchmark::State& state) {
    const auto matches = static_cast<std::size_t>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const int think_ms = static_cast<int>(state.range(2));
    const auto per_node = std::min(matches, descriptor_budget() / 2);
    for (auto _ : state) {
        try {
            pig::server::test::PostgresServer pg;
            pig::server::test::NatsServer nats;
            const std::string db = pg.fresh_database();
            const ServerProcess::Node na{db, nats.url(), "a"};
            const ServerProcess::Node nb{db, nats.url(), "b"};
            ServerProcess a(threads, &na);
            ServerProcess b(threads, &nb);
            // Owners' clients post to relayed ones: those go last.
            Crowd relayed(2, b.port(), think_ms, {}, 1000000);
            Crowd owners(2, a.port(), think_ms);
            const auto open_deadline = Clock::now() + 60s;
            if (!owners.open(per_node, open_deadline) || !relayed.open(per_node, open_deadline)) {
                state.SkipWithError("players could not all sign in");
                return;
            }
            const auto all = static_cast<std::int64_t>(2 * per_node);
            const auto heard_deadline = Clock::now() + 30s;
            while (owners.totals.connected_told != all || relayed.totals.connected_told != all) {
                if (Clock::now() > heard_deadline) {
                    state.SkipWithError("the nodes did not count each other's players in time");
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
            std::this_thread::sleep_for(1200ms);  // acknowledgements and counts drain
            const auto sent0 = owners.totals.sent + relayed.totals.sent;
            const auto recv0 = owners.totals.received + relayed.totals.received;
            const double cpu0[2] = {a.cpu_seconds(), b.cpu_seconds()};
            const auto start = Clock::now();
            const Clock::duration spread = think_ms > 0 ? 1s : 0s;
            for (std::size_t i = 0; i < per_node; ++i) {
                const std::string code = "m" + std::to_string(i);
                owners.at(i, [&relayed, i, code, spread](Client& c) {
                    c.invite("CREATE:" + code, spread, [&relayed, i, code] {
                        relayed.at(i, [code](Client& j) { j.invite("ADD:" + code, 0s); });
                    });
                });
            }
            const auto players = 2 * per_node;
            const auto finished = [&] { return owners.totals.finished + relayed.totals.finished; };
            const auto deadline = start + 240s;
            while (finished() < players && Clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const double cpu[2] = {a.cpu_seconds() - cpu0[0], b.cpu_seconds() - cpu0[1]};
            if (finished() < players) {
                std::string why = "matches did not finish in time (" + std::to_string(finished()) +
                                  " of " + std::to_string(players) + " players)";
                for (auto* t : {&owners.totals, &relayed.totals}) {
                    std::lock_guard l(t->mutex);
                    if (!t->first_text.empty()) why += "; told: " + t->first_text;
                }
                state.SkipWithError(why.c_str());
                return;
            }
            const auto msgs = (owners.totals.sent + relayed.totals.sent - sent0) +
                              (owners.totals.received + relayed.totals.received - recv0);
            auto lat_a = owners.totals.latencies_us;
            auto lat_b = relayed.totals.latencies_us;
            std::vector<std::uint32_t> lat = lat_a;
            lat.insert(lat.end(), lat_b.begin(), lat_b.end());
            for (auto* v : {&lat, &lat_a, &lat_b}) std::sort(v->begin(), v->end());
            state.SetIterationTime(elapsed);
            state.counters["matches"] = static_cast<double>(per_node);
            state.counters["threads_per_node"] = threads;
            state.counters["think_ms"] = think_ms;
            state.counters["cpu_share_a"] = cpu[0] / elapsed;
            state.counters["cpu_share_b"] = cpu[1] / elapsed;
            const double rate = static_cast<double>(msgs) / elapsed;
            auto& rates = two_node_one_thread_rates();
            if (threads == 1) rates[{matches, think_ms}] = rate;
            const auto base = rates.find({matches, think_ms});
            state.counters["msgs_per_s"] = rate;
            state.counters["msgs_per_s_per_node_thread"] = rate / (2.0 * threads);
            state.counters["vs_1_thread"] =
                base != rates.end() && base->second > 0 ? rate / base->second : 0;
            state.counters["msgs_per_cpu_s"] =
                cpu[0] + cpu[1] > 0 ? static_cast<double>(msgs) / (cpu[0] + cpu[1]) : 0;
            // A text to a player (a code refused, no answer from the pairer) is a fault here.
            state.counters["texts_told"] =
                static_cast<double>(owners.totals.texts + relayed.totals.texts);
            state.counters["rolls"] = static_cast<double>(lat.size());
            state.counters["roll_p50_us"] = quantile(lat, 0.50);
            state.counters["roll_p99_us"] = quantile(lat, 0.99);
            state.counters["roll_p50_us_a"] = quantile(lat_a, 0.50);
            state.counters["roll_p50_us_b"] = quantile(lat_b, 0.50);
            state.counters["roll_p99_us_a"] = quantile(lat_a, 0.99);
            state.counters["roll_p99_us_b"] = quantile(lat_b, 0.99);
            state.counters["roll_max_us"] = lat.empty() ? 0 : lat.back();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
}

}  // namespace

BENCHMARK(BM_IdleSessions)
    ->Arg(1000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleSessionsTwoNodes)
    ->Arg(1000)
    ->Arg(50000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matches)
    ->ArgsProduct({{1000}, {1, 2, 4}, {0}})
    ->ArgsProduct({{1000}, {1, 2, 4}, {100}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchesTwoNodes)
    ->ArgsProduct({{200, 1000}, {1, 2, 4}, {0}})
    ->ArgsProduct({{200, 1000}, {1, 2, 4}, {100}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
