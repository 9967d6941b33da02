// Load generator for pig-server: starts the real program as a child process on loopback, opens K
// sessions with a few client threads and either holds them idle or plays matches.
//
//   BM_IdleSessions/K     K signed-in guests held idle on one server thread: server memory per
//                         session (RSS growth over the empty server).
//   BM_IdleSessionsTwoNodes/K
//                         the same with K guests spread over two nodes on one PostgreSQL and one
//                         nats-server, all started here: memory per session on each node.
//   BM_Matches/M/T/W      M simultaneous two-player matches on T server threads, played to the
//                         end, each player thinking W ms (0 to 2W, uniform) before every roll or
//                         hold: messages per second (in all and per server thread), p50/p99 of
//                         the time from a roll command to its die value. W = 0 is a saturation
//                         test: players answer at once, so the latency is the server's queue.
//                         `vs_1_thread` is the messages per second against the run with one
//                         server thread and the same M and W earlier in this process (1, 2 and 4
//                         threads run in that order, so the ratios come from one run).
//
// Bounded: every phase has a deadline, the child is stopped at the end, everything stays on
// 127.0.0.1. The descriptor limit is raised where allowed and K is clamped to what it allows
// (the counter `sessions` says how many were really held).
//
// Sections: the server process; the client; the benchmarks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "nats_fixture.hpp"
#include "net/frame_reader.hpp"
#include "net/message.hpp"
#include "net/params.hpp"
#include "postgres_fixture.hpp"
#include "rules/partita_pig.hpp"
#include "server/server.hpp"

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
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> received{0};
    std::mutex mutex;
    std::vector<std::uint32_t> latencies_us;
};

// One simulated player. Runs entirely on its io_context's thread.
class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(asio::io_context& io, std::uint16_t port, std::string name, Totals& totals, int think_ms,
           std::uint32_t seed)
        : socket_(io),
          timer_(io),
          port_(port),
          name_(std::move(name)),
          totals_(totals),
          think_ms_(think_ms),
          rng_(seed) {}

    void start() {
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
    void flush_latencies() {
        if (latencies_.empty()) return;
        std::lock_guard l(totals_.mutex);
        totals_.latencies_us.insert(totals_.latencies_us.end(), latencies_.begin(),
                                    latencies_.end());
        latencies_.clear();
    }
    void close() {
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
            if (ec) return;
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
            if (net::read_bool(prm, 1)) ++totals_.signed_in;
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
                ++totals_.finished;
                flush_latencies();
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
    std::uint32_t next_out_ = 0, next_in_ = 0;
    std::uint8_t seat_ = 255, total_ = 0, hand_ = 0;
    bool rolled_ = false;
    Clock::time_point t_roll_;
    std::vector<std::uint32_t> latencies_;
};

// Client threads, each with its own io_context.
class Crowd {
  public:
    Crowd(int threads, std::uint16_t port, int think_ms = 0) : port_(port), think_ms_(think_ms) {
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
        const std::size_t base = clients_.size();
        const std::size_t batch = 500;
        for (std::size_t done = 0; done < n; done += batch) {
            const std::size_t m = std::min(batch, n - done);
            for (std::size_t k = 0; k < m; ++k) {
                const auto idx = clients_.size();
                auto& io = *ios_[idx % ios_.size()];
                std::string name = "p";
                name += std::to_string(idx);
                clients_.push_back(std::make_shared<Client>(io, port_, std::move(name), totals,
                                                            think_ms_,
                                                            static_cast<std::uint32_t>(idx + 1)));
                asio::post(io, [c = clients_.back()] { c->start(); });
            }
            while (totals.signed_in + totals.failed < base + done + m) {
                if (Clock::now() > deadline) return false;
                std::this_thread::sleep_for(1ms);
            }
        }
        return totals.failed == 0;
    }
    void each(const std::function<void(Client&)>& f) {
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            asio::post(*ios_[i % ios_.size()], [c = clients_[i], f] { f(*c); });
        }
    }
    std::size_t size() const { return clients_.size(); }

    Totals totals;

  private:
    std::uint16_t port_;
    int think_ms_;
    std::vector<std::unique_ptr<asio::io_context>> ios_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<Client>> clients_;
};

std::size_t descriptor_budget() {
    // The server and this process each need one descriptor per session and a few more.
    const auto mine = pig::server::raise_descriptor_limit(1 << 20);
    return mine > 200 ? mine - 200 : 0;
}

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

void BM_IdleSessionsTwoNodes(benchmark::State& state) {
    const auto wanted = static_cast<std::size_t>(state.range(0));
    // Both nodes' sessions end in this one process: the budget is shared.
    const auto k = std::min(wanted, descriptor_budget()) & ~std::size_t{1};
    for (auto _ : state) {
        pig::server::test::PostgresServer pg;
        pig::server::test::NatsServer nats;
        const std::string db = pg.fresh_database();
        const ServerProcess::Node na{db, nats.url(), "a"};
        const ServerProcess::Node nb{db, nats.url(), "b"};
        ServerProcess a(1, &na);
        ServerProcess b(1, &nb);
        const auto empty_a = a.rss_bytes();
        const auto empty_b = b.rss_bytes();
        const auto start = Clock::now();
        Crowd on_a(2, a.port());
        Crowd on_b(2, b.port());
        if (!on_a.open(k / 2, start + 120s) || !on_b.open(k / 2, start + 120s)) {
            state.SkipWithError("sessions could not all be opened and signed in");
            return;
        }
        const double setup = std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(2500ms);  // counts settle across the nodes
        const auto cpu_a = a.cpu_seconds();
        const auto cpu_b = b.cpu_seconds();
        std::this_thread::sleep_for(2000ms);
        const auto per = [&](std::size_t rss, std::size_t empty) {
            return static_cast<double>(rss - empty) / static_cast<double>(k / 2);
        };
        state.SetIterationTime(setup);
        state.counters["sessions"] = static_cast<double>(k);
        state.counters["bytes_per_session_a"] = per(a.rss_bytes(), empty_a);
        state.counters["bytes_per_session_b"] = per(b.rss_bytes(), empty_b);
        state.counters["idle_cpu_share_a"] = (a.cpu_seconds() - cpu_a) / 2.0;
        state.counters["idle_cpu_share_b"] = (b.cpu_seconds() - cpu_b) / 2.0;
        state.counters["sign_ins_per_s"] = static_cast<double>(k) / setup;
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

BENCHMARK_MAIN();
