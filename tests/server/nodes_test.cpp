// Servers joined as nodes of one cluster: one PostgreSQL and one nats-server, both started by
// the test. Nodes run in this process (Server) or as pig-server processes, when a node has to
// die without a word (SIGKILL). Players are scripted wire-level peers.
//   - the bus settings: command line, configuration file and the refusals
//   - counts and accounts shared by two nodes; a clean stop lowers the counts at once
//   - a node that starts while the bus is away joins once it is there
//   - a node that dies silently: dropped after down_after; its players start again elsewhere,
//     and go offline for their friends on the other nodes
//   - one binding per account: a sign-in on another node ends the one here, the later claim
//     wins a race
//   - friends on two nodes see each other come and go
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "nats_fixture.hpp"
#include "net/params.hpp"
#include "postgres_fixture.hpp"
#include "server/account_directory.hpp"
#include "server/command_line.hpp"
#include "server/hub.hpp"
#include "server/jwt.hpp"
#include "server/sessions.hpp"
#include "test_wait.hpp"

namespace pig::server::test {
namespace {

using net::param_byte;
using net::param_i32;
using net::param_text;
using net::param_u64;

// ---- the bus settings

CommandLine parse(std::vector<std::string> args, std::string& err) {
    args.insert(args.begin(), "pig-server");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, errs;
    auto r = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, errs);
    err = errs.str();
    return r;
}

TEST(NodeSettings, TheBusNeedsASharedStoreAndValidNamesAndNeverShowsItsPassword) {
    const std::string pg = "postgresql://pig@127.0.0.1:5432/pig";
    const std::string bus = "nats://user:s3cret@127.0.0.1:4222";
    struct Row {
        std::vector<std::string> args;
        const char* said;  // in the message
    };
    const std::vector<Row> refused = {
        {{"--db", "pig.db", "--bus", bus, "--node", "a"}, "PostgreSQL"},
        {{"--db", ":memory:", "--bus", bus, "--node", "a"}, "PostgreSQL"},
        {{"--db", pg, "--bus", bus}, "--node"},
        {{"--db", pg, "--bus", bus, "--node", "a.b"}, "node name"},
        {{"--db", pg, "--bus", bus, "--node", std::string(65, 'n')}, "node name"},
        {{"--db", pg, "--bus", bus, "--node", "a", "--cluster", "x y"}, "cluster name"},
        {{"--db", pg, "--bus", "tcp://user:s3cret@127.0.0.1:4222", "--node", "a"}, "nats://"},
    };
    for (const auto& row : refused) {
        auto args = row.args;
        args.insert(args.begin(), {"--port", "0"});
        std::string err;
        const auto r = parse(args, err);
        EXPECT_FALSE(r.config) << args[3];
        EXPECT_EQ(r.exit_status, 2) << err;
        EXPECT_NE(err.find(row.said), std::string::npos) << err;
        EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
    }

    std::string err;
    const auto ok = parse({"--port", "0", "--db", pg, "--bus", bus, "--node", "node-1_a"}, err);
    ASSERT_TRUE(ok.config) << err;
    EXPECT_EQ(ok.config->bus.url, bus);
    EXPECT_EQ(ok.config->bus.node, "node-1_a");
    EXPECT_EQ(ok.config->bus.cluster, "pig") << "the default cluster";
    const auto other = parse(
        {"--port", "0", "--db", pg, "--bus", bus, "--node", "b", "--cluster", "staging"}, err);
    ASSERT_TRUE(other.config) << err;
    EXPECT_EQ(other.config->bus.cluster, "staging");
    // Without a bus an SQLite file is fine, as before.
    EXPECT_TRUE(parse({"--port", "0", "--db", "pig.db"}, err).config) << err;
}

TEST(NodeSettings, TheFileGivesTheBusAndTheCommandLineOverridesIt) {
    const auto c = parse_config(R"({"bus": {"url": "nats://127.0.0.1:4222", "node": "a",
        "cluster": "c1", "heartbeat_seconds": 0.5, "down_after_seconds": 3}})",
                                ServerConfig{});
    EXPECT_EQ(c.bus.url, "nats://127.0.0.1:4222");
    EXPECT_EQ(c.bus.node, "a");
    EXPECT_EQ(c.bus.cluster, "c1");
    EXPECT_EQ(c.bus.heartbeat, Millis(500));
    EXPECT_EQ(c.bus.down_after, Millis(3000));
    EXPECT_THROW(parse_config(R"({"bus": {"nodes": "a"}})", ServerConfig{}), std::runtime_error);
    EXPECT_THROW(parse_config(R"({"bus": {"heartbeat_seconds": "1"}})", ServerConfig{}),
                 std::runtime_error);

    TempFile file;
    {
        std::ofstream out(file.path);
        out << R"({"bus": {"url": "nats://127.0.0.1:4222", "node": "a", "heartbeat_seconds": 2,
                   "down_after_seconds": 1}})";
    }
    const std::string pg = "postgresql://pig@127.0.0.1:5432/pig";
    std::string err;
    auto r = parse({"--port", "0", "--db", pg, "--config", file.path}, err);
    EXPECT_EQ(r.exit_status, 2) << "a heartbeat slower than down_after";
    EXPECT_NE(err.find("down_after"), std::string::npos) << err;
    {
        std::ofstream out(file.path);
        out << R"({"bus": {"url": "nats://127.0.0.1:4222", "node": "a"}})";
    }
    r = parse({"--port", "0", "--db", "pig.db", "--config", file.path}, err);
    EXPECT_EQ(r.exit_status, 2) << "the file's bus without PostgreSQL";
    r = parse({"--port", "0", "--db", pg, "--config", file.path, "--node", "b"}, err);
    ASSERT_TRUE(r.config) << err;
    EXPECT_EQ(r.config->bus.node, "b");
    EXPECT_EQ(r.config->bus.url, "nats://127.0.0.1:4222");

    // A Server given such settings directly refuses to start as well.
    ServerConfig direct = test_config();
    direct.db_path = "";
    direct.bus.url = "nats://127.0.0.1:4222";
    direct.bus.node = "a";
    Server server(direct);
    EXPECT_THROW(server.start(), std::runtime_error);
}

// ---- nodes

// Signs in by account id and PIN; the name the server holds for the account.
std::string sign_in_pin(RawPeer& p, const AccountInfo& a) {
    p.send(1, 33, {param_text("ITALIANO")});
    p.send(1, 31, {param_u64(15)});
    p.send(1, 37, {param_u64(a.id), param_i32(a.pin)});
    const auto r = p.expect(1, 13);
    if (r.byte(1) != 1) return {};
    for (const auto& m : p.seen) {
        if (m.is(1, 16)) return m.text(1);
    }
    return {};
}

// Waits for a count message (1,2 connected, 1,3 Scatto) with that value.
void expect_count(RawPeer& p, int code, std::int32_t value, const std::string& why) {
    p.expect_if([&](const Msg& m) { return m.is(1, code) && m.i32(1) == value; },
                why + ": " + (code == 2 ? "connected " : "Scatto ") + std::to_string(value));
}

constexpr const char* kElsewhere = "This account has signed in somewhere else.";

// Waits for a friend message (1,11 online, 1,12 offline, 1,9 free, 1,20 busy) about `id`.
void expect_friend(RawPeer& p, int code, std::uint64_t id, const std::string& why) {
    p.expect_if([&](const Msg& m) { return m.is(1, code) && m.u64(1) == id; }, why);
}

void expect_told(RawPeer& p, const std::string& text) {
    p.expect_if([&](const Msg& m) { return m.is(1, 47) && m.text(1) == text; }, text);
}

// `a` asks `b` by name, `b` accepts with presence on: both see each other from then on.
void befriend(RawPeer& a, const AccountInfo& ai, RawPeer& b, const AccountInfo& bi,
              const std::string& b_name) {
    a.send(1, 35, {param_text(b_name)});
    b.expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == ai.id; }, "the request");
    b.send(1, 25, {param_u64(ai.id), param_byte(3)});
    expect_friend(a, 11, bi.id, "the friend online for the one who asked");
}

struct Nodes : ::testing::Test {
    NatsServer nats;
    std::string db = PostgresServer::shared().fresh_database();

    ServerConfig node(const std::string& name, Millis down_after) const {
        auto c = test_config();
        c.db_path = db;
        c.bus.url = nats.url();
        c.bus.node = name;
        c.bus.heartbeat = Millis(100);
        c.bus.down_after = down_after;
        return c;
    }
};

TEST_F(Nodes, PlayersOnTwoNodesShareCountsAndAccountsAndACleanStopIsHeardAtOnce) {
    // Long enough that only the goodbye can explain a count that drops within the patience.
    constexpr Millis never = Millis(120000);
    ServerUnderTest a(node("a", never));
    ServerUnderTest b(node("b", never));

    RawPeer alice_a(a.port());
    alice_a.open_session();
    const auto alice = sign_up(alice_a, "google:alice", "Alice");
    RawPeer alice_b(b.port());
    alice_b.open_session();
    EXPECT_EQ(sign_in_pin(alice_b, alice), "Alice") << "an account made on a, found by b";
    expect_told(alice_a, kElsewhere);

    RawPeer anna(a.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    RawPeer bruno(b.port());
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    bruno.send(1, 29);  // into the Scatto room of b

    // a: Anna (Alice moved to b); b: Alice, Bruno.
    expect_count(anna, 2, 3, "a counts b's players");
    expect_count(anna, 3, 1, "a counts b's Scatto room");
    expect_count(bruno, 2, 3, "b counts a's players");

    b.server().stop();
    expect_count(anna, 2, 1, "b said goodbye");
    expect_count(anna, 3, 0, "b's room is gone with it");
}

TEST_F(Nodes, ANodeStartedWhileTheBusIsAwayJoinsOnceItIsThere) {
    NatsServer late(0, false);
    auto ca = node("a", Millis(120000));
    ca.bus.url = late.url();
    ServerUnderTest a(ca);  // starts although nothing answers on the bus yet
    RawPeer anna(a.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    expect_count(anna, 2, 1, "a alone");

    late.start();
    auto cb = node("b", Millis(120000));
    cb.bus.url = late.url();
    ServerUnderTest b(cb);
    RawPeer bruno(b.port());
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    expect_count(anna, 2, 2, "a reached the bus and hears b");
}

// ---- a node as a process

#ifndef PIG_SERVER_BINARY
#error "PIG_SERVER_BINARY: the pig-server program under test"
#endif

bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// pig-server started with the given options, output in a temporary folder; killed by its pid
// when it goes (and by the parent-death signal should the test die first).
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> args) {
        std::string pattern = (std::filesystem::temp_directory_path() / "pig-node-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        args.insert(args.begin(), PIG_SERVER_BINARY);
        pid_ = postgres_detail::spawn(args, ::getuid(), ::getgid(), dir_ / "log", true);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            postgres_detail::wait_exit(pid_);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The exit status, once it has ended by itself.
    int wait() {
        const int status = postgres_detail::wait_exit(pid_);
        pid_ = -1;
        return status;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }
    std::string log() const { return postgres_detail::read_file(dir_ / "log"); }
    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

TEST(NodeProcess, ABusWithoutPostgresIsAUsageError) {
    ServerProcess p(
        {"--port", "0", "--db", ":memory:", "--bus", "nats://u:s3cret@127.0.0.1:1", "--node", "a"});
    EXPECT_EQ(p.wait(), 2);
    const auto log = p.log();
    EXPECT_NE(log.find("PostgreSQL"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(Nodes, ANodeThatDiesSilentlyIsDroppedAndItsPlayersStartAgainElsewhere) {
    ServerUnderTest a(node("a", Millis(1000)));
    // b beats well within a's down_after, so only its death can make a drop it.
    TempFile config;
    {
        std::ofstream out(config.path);
        out << R"({"bus": {"heartbeat_seconds": 0.1, "down_after_seconds": 1}})";
    }
    const auto b_port = NatsServer::free_port();
    ServerProcess b({"--port", std::to_string(b_port), "--db", db, "--bus", nats.url(), "--node",
                     "b", "--config", config.path});
    ASSERT_TRUE(pig::test::eventually([&] { return accepts(b_port); })) << b.log();

    RawPeer alice_a(a.port());
    alice_a.open_session();
    const auto alice = sign_up(alice_a, "google:alice", "Alice");
    RawPeer bob_a(a.port());
    bob_a.open_session();
    const auto bob = sign_up(bob_a, "google:bob", "Bob");
    befriend(bob_a, bob, alice_a, alice, "Alice");
    RawPeer anna(a.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    RawPeer alice_b(b_port);
    alice_b.open_session();
    ASSERT_EQ(sign_in_pin(alice_b, alice), "Alice") << b.log();
    expect_told(alice_a, kElsewhere);
    expect_friend(bob_a, 12, alice.id, "Alice left a");
    expect_friend(bob_a, 11, alice.id, "Alice is on b");
    // a: Anna, Bob; b: Alice.
    expect_count(anna, 2, 3, "a counts b's player");

    b.kill();
    expect_count(anna, 2, 2, "b went silent for longer than down_after");
    expect_friend(bob_a, 12, alice.id, "Alice went with b");

    // Alice's client comes back to a with the session b gave her: a does not know it.
    RawPeer back(a.port());
    EXPECT_FALSE(back.resume(alice_b.id));
    ASSERT_EQ(back.other_kinds, std::vector<std::uint8_t>{net::kind::session_reset});
    const auto grant = back.next_payload();
    ASSERT_TRUE(grant);
    ASSERT_EQ(grant->kind, net::kind::session_granted);
    back.id = grant->connection_id;
    EXPECT_EQ(sign_in_pin(back, alice), "Alice") << "her account is in the shared store";
}

TEST_F(Nodes, FriendsOnTwoNodesSeeEachOtherComeAndGo) {
    constexpr Millis never = Millis(120000);
    ServerUnderTest a(node("a", never));
    RawPeer alice_a(a.port());
    alice_a.open_session();
    const auto alice = sign_up(alice_a, "google:alice", "Alice");
    RawPeer bob_a(a.port());
    bob_a.open_session();
    const auto bob = sign_up(bob_a, "google:bob", "Bob");
    befriend(alice_a, alice, bob_a, bob, "Bob");

    // b comes up after Alice signed in: it learns of her from a's accounts as a node joins.
    ServerUnderTest b(node("b", never));
    RawPeer bob_b(b.port());
    bob_b.open_session();
    ASSERT_EQ(sign_in_pin(bob_b, bob), "Bob");
    expect_told(bob_a, kElsewhere);
    bob_b.expect_if(
        [&](const Msg& m) {
            return (m.is(1, 10) && m.u64(1) == alice.id && m.byte(3) == 1) ||
                   (m.is(1, 11) && m.u64(1) == alice.id);
        },
        "Bob on b sees Alice on a online");
    expect_friend(alice_a, 12, bob.id, "Bob left a");
    expect_friend(alice_a, 11, bob.id, "Bob is on b");
    expect_friend(alice_a, 9, bob.id, "and free");

    RawPeer carla(a.port());
    carla.open_session();
    carla.sign_in_guest("Carla");
    carla.send(1, 29);
    alice_a.send(1, 29);  // with Carla in the Scatto room of a: a match
    alice_a.expect(2, 4);
    expect_friend(bob_b, 20, alice.id, "Alice is busy in a match on a");

    alice_a.send(1, 5);  // signs out
    expect_friend(bob_b, 12, alice.id, "Alice signed out on a");

    RawPeer alice_again(a.port());
    alice_again.open_session();
    ASSERT_EQ(sign_in_pin(alice_again, alice), "Alice");
    expect_friend(bob_b, 11, alice.id, "Alice is back on a");
    expect_friend(bob_b, 9, alice.id, "and free");
    alice_again.expect_if(
        [&](const Msg& m) { return m.is(1, 10) && m.u64(1) == bob.id && m.byte(3) == 1; },
        "Alice's list shows Bob on b online");

    b.server().stop();
    expect_friend(alice_again, 12, bob.id, "b said goodbye");
}

// One node whose bus is a recorder: the claims of another node are handed to the hub directly.
TEST(AccountClaims, OnlyALaterClaimElsewhereEndsTheBindingHereAndEqualTimesGoToTheGreaterNode) {
    ServerUnderTest srv;
    std::mutex mutex;
    std::vector<AccountNews> said;
    srv.hub().set_account_out("m", [&](const AccountNews& n) {
        const std::lock_guard lock(mutex);
        said.push_back(n);
    });
    auto last_claim = [&](std::uint64_t account) {
        const std::lock_guard lock(mutex);
        for (auto it = said.rbegin(); it != said.rend(); ++it) {
            if (it->kind == AccountNews::Kind::claim && it->account == account) return it->stamp;
        }
        return std::int64_t{-1};
    };
    auto said_offline = [&](std::uint64_t account, std::size_t from) {
        const std::lock_guard lock(mutex);
        for (std::size_t i = from; i < said.size(); ++i) {
            if (said[i].kind == AccountNews::Kind::offline && said[i].account == account) {
                return true;
            }
        }
        return false;
    };

    RawPeer first(srv.port());
    first.open_session();
    const auto alice = sign_up(first, "google:alice", "Alice");

    using K = AccountNews::Kind;
    // A claim, or (after the bus was away) the other node's news that it holds the account too.
    struct Case {
        K kind;
        const char* node;
        std::int64_t offset;  // the other claim's stamp less ours
        bool yields;
    } cases[] = {
        {K::claim, "z", -1, false},  // older
        {K::claim, "a", 0, false},   // at once, the smaller node name
        {K::claim, "z", 0, true},    // at once, the greater node name
        {K::claim, "a", 1, true},    // later
        {K::online, "z", -1, false},   {K::online, "a", 1, true},
        {K::snapshot, "z", -1, false}, {K::snapshot, "a", 1, true},
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + c.node + " " +
                     std::to_string(c.offset));
        auto& p = *peers.emplace_back(std::make_unique<RawPeer>(srv.port()));
        p.open_session();
        ASSERT_EQ(sign_in_pin(p, alice), "Alice");
        const auto mine = last_claim(alice.id);
        ASSERT_GT(mine, 0) << "the sign-in claimed the account";
        std::size_t before = 0;
        {
            const std::lock_guard lock(mutex);
            before = said.size();
        }
        AccountNews news{c.kind, c.node, alice.id, mine + c.offset, false, {}};
        if (c.kind == K::snapshot) news.entries = {{alice.id, mine + c.offset, false}};
        srv.hub().account_news(news);
        // Requests run in order: the answer to this one comes after the claim was handled.
        p.send(1, 35, {param_text("Nessuno")});
        const auto told = p.expect(1, 47).text(1);
        if (c.yields) {
            EXPECT_EQ(told, kElsewhere);
            EXPECT_TRUE(said_offline(alice.id, before)) << "the others hear she left here";
        } else {
            EXPECT_EQ(told, "No player is called Nessuno.");
            EXPECT_FALSE(said_offline(alice.id, before));
        }
    }
}

}  // namespace
}  // namespace pig::server::test
