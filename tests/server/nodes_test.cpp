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
//   - friends on two nodes see each other come and go, and busy in a match (on one node or
//     over both) until it ends
//   - the bus killed and started again: the nodes drop each other, then presence and the
//     Scatto room span them again
//   - the Scatto room over two nodes: a whole match seen exactly as on one node; a node that
//     dies mid-match (the owner or the relaying one) leaves the other player the winner
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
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
#include "node_play.hpp"
#include "postgres_fixture.hpp"
#include "server/account_directory.hpp"
#include "server/command_line.hpp"
#include "server/hub.hpp"
#include "server/jwt.hpp"
#include "server/match.hpp"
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

// A snapshot too large for one bus message comes in parts: only the last part drops what no part
// of it listed, and a new part 0 starts a new snapshot.
TEST(AccountClaims, ASnapshotInPartsDropsOnlyWhatNoneOfItsPartsListed) {
    ServerUnderTest srv;
    srv.hub().set_account_out("m", [](const AccountNews&) {});
    RawPeer alice_p(srv.port());
    alice_p.open_session();
    const auto alice = sign_up(alice_p, "google:alice", "Alice");
    RawPeer bob_p(srv.port());
    bob_p.open_session();
    const auto bob = sign_up(bob_p, "google:bob", "Bob");
    befriend(alice_p, alice, bob_p, bob, "Bob");
    bob_p.send(1, 5);  // signs out here
    expect_friend(alice_p, 12, bob.id, "Bob signed out here");

    const auto part = [&](std::uint32_t n, bool last, std::vector<AccountNews::Entry> entries) {
        AccountNews news{AccountNews::Kind::snapshot, "z", 0, 0, false, std::move(entries)};
        news.part = n;
        news.last = last;
        srv.hub().account_news(news);
    };
    const auto bob_offline_told = [&] {
        return std::count_if(alice_p.seen.begin(), alice_p.seen.end(),
                             [&](const Msg& m) { return m.is(1, 12) && m.u64(1) == bob.id; });
    };
    part(0, false, {{bob.id, 1, false}});
    expect_friend(alice_p, 11, bob.id, "Bob in z's first part");
    const auto offline_before = bob_offline_told();
    part(1, true, {{bob.id + 1000, 1, false}});
    // Requests run in order: the answer to this one comes after the part was handled.
    alice_p.send(1, 35, {param_text("Nessuno")});
    alice_p.expect(1, 47);
    EXPECT_EQ(bob_offline_told(), offline_before) << "the last part keeps what the first listed";

    part(0, true, {});
    expect_friend(alice_p, 12, bob.id, "a new snapshot without Bob");
}

// ---- the Scatto room and matches over two nodes

// What both seats see alike: all but the own seat (2,12) and the outcome (2,14).
std::vector<std::string> shared_events(const std::vector<Msg>& seen) {
    auto all = match_messages(seen, true);
    std::erase_if(all, [](const std::string& m) {
        return m.rfind("2,12", 0) == 0 || m.rfind("2,14", 0) == 0;
    });
    return all;
}

// Waits until the last count of that kind a player was sent (received already or still to
// come) has that value.
void settle_count(RawPeer& p, int code, std::int32_t value, const std::string& why) {
    for (auto it = p.seen.rbegin(); it != p.seen.rend(); ++it) {
        if (!it->is(1, code)) continue;
        if (it->i32(1) == value) return;
        break;
    }
    expect_count(p, code, value, why);
}

// `first` waits in the room, `second` joins once it counts one waiting (on whichever node);
// both wait for the first turn.
void meet(RawPeer& first, RawPeer& second) {
    first.wait_in_scatto();
    expect_count(second, 3, 1, "the room counts the first player");
    second.send(1, 29);
    first.expect(2, 4);
    second.expect(2, 4);
}

TEST_F(Nodes, PlayersOnTwoNodesPlayAWholeMatchAndSeeWhatOneNodeWouldShow) {
    // The same match on one node, as the reference.
    std::vector<std::string> one_node[2];
    {
        ServerUnderTest alone;
        Dice dice;
        dice.install(alone.hub());
        dice.script();
        RawPeer anna(alone.port()), bruno(alone.port());
        anna.open_session();
        anna.sign_in_guest("Anna");
        bruno.open_session();
        bruno.sign_in_guest("Bruno");
        meet(anna, bruno);
        play_scripted_match(anna, bruno);
        one_node[0] = match_messages(anna.seen, false);
        one_node[1] = match_messages(bruno.seen, false);
    }
    ASSERT_GT(one_node[0].size(), 40u);

    constexpr Millis never = Millis(120000);
    ServerUnderTest a(node("a", never));
    ServerUnderTest b(node("b", never));
    // Only the owner's dice are drawn: the other node's hook must not matter.
    Dice dice, unused;
    dice.install(a.hub());
    unused.install(b.hub());
    dice.script();
    unused.push(3, 40);
    RawPeer anna(a.port()), bruno(b.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    expect_count(anna, 2, 2, "a hears b");
    expect_count(bruno, 2, 2, "b hears a");
    meet(anna, bruno);  // Anna first: her node, a, owns the match
    play_scripted_match(anna, bruno);
    EXPECT_EQ(match_messages(anna.seen, false), one_node[0]) << "the owner's player";
    EXPECT_EQ(match_messages(bruno.seen, false), one_node[1]) << "the relayed player";
    EXPECT_EQ(shared_events(bruno.seen), shared_events(anna.seen)) << "every face, in order";
    EXPECT_FALSE(bruno.sequence_broken);
    EXPECT_EQ(bruno.duplicates, 0u);

    // Both are free again: a second match over the nodes starts, now with Bruno first.
    settle_count(anna, 3, 0, "nobody waits");
    settle_count(bruno, 3, 0, "nobody waits");
    anna.seen.clear();
    bruno.seen.clear();
    meet(bruno, anna);
    const auto seat_of = [](const RawPeer& p) {
        for (const auto& m : p.seen) {
            if (m.is(2, 12)) return static_cast<int>(m.byte(1));
        }
        return -1;
    };
    EXPECT_EQ(seat_of(bruno), 0) << "the first to wait has seat 0";
    EXPECT_EQ(seat_of(anna), 1);
}

TEST_F(Nodes, ANodeThatDiesMidMatchLeavesTheOtherPlayerTheWinnerByAbandonment) {
    struct Row {
        const char* dies;
        bool owner_dies;  // the dying node's player waited first, so its node owns the match
    };
    for (const Row row : {Row{"the owner", true}, Row{"the relaying node", false}}) {
        SCOPED_TRACE(row.dies);
        const std::string db_row = PostgresServer::shared().fresh_database();
        auto ca = node("a", Millis(1000));
        ca.db_path = db_row;
        ServerUnderTest a(ca);
        TempFile config;
        {
            std::ofstream out(config.path);
            out << R"({"bus": {"heartbeat_seconds": 0.1, "down_after_seconds": 1}})";
        }
        const auto b_port = NatsServer::free_port();
        ServerProcess b({"--port", std::to_string(b_port), "--db", db_row, "--bus", nats.url(),
                         "--node", "b", "--config", config.path});
        ASSERT_TRUE(pig::test::eventually([&] { return accepts(b_port); })) << b.log();

        RawPeer anna(a.port()), bruno(b_port);
        anna.open_session();
        anna.sign_in_guest("Anna");
        bruno.open_session();
        bruno.sign_in_guest("Bruno");
        expect_count(anna, 2, 2, "a hears b");
        expect_count(bruno, 2, 2, "b hears a");
        if (row.owner_dies) {
            meet(bruno, anna);
        } else {
            meet(anna, bruno);
        }
        // The first seat to move (the owner draws it) rolls once and holds what it got; then
        // it is the other seat's turn.
        const int mover = anna.seen.back().byte(1, 0);
        const bool anna_moves = mover == (row.owner_dies ? 1 : 0);
        RawPeer& on_move = anna_moves ? anna : bruno;
        on_move.send(2, 2);
        const auto die = on_move.expect(2, 6).byte(1);
        if (die != 1) on_move.send(2, 1);
        for (RawPeer* p : {&anna, &bruno}) {
            p->expect_if([&](const Msg& m) { return m.is(2, 4) && m.byte(1, 0) != mover; },
                         "the other seat's turn");
        }
        const int points = die == 1 ? 0 : die;
        const auto mark = anna.seen.size();
        b.kill();

        const auto outcome = anna.expect(2, 14);
        EXPECT_EQ(outcome.byte(1), 4) << "won by abandonment";
        std::vector<std::string> codes;
        std::vector<std::string> ranking;
        for (std::size_t i = mark; i < anna.seen.size(); ++i) {
            const auto& m = anna.seen[i];
            if (m.group != 2) continue;
            codes.push_back(std::to_string(m.group) + "," + std::to_string(m.code));
            if (m.is(2, 5)) {
                EXPECT_EQ(m.text(2), "Bruno") << describe(m);
            }
            if (m.is(2, 11)) ranking.push_back(net::to_hex(m.params[1]) + " " + m.text(2));
        }
        EXPECT_EQ(codes, (std::vector<std::string>{"2,5", "2,11", "2,11", "2,14"}));
        // Higher points first, the seats' order at equal points; Bruno left.
        struct Line {
            int seat, points;
            bool left;
            std::string name;
        };
        const int bruno_seat = row.owner_dies ? 0 : 1;
        std::vector<Line> lines = {
            {bruno_seat, mover == bruno_seat ? points : 0, true, "Bruno"},
            {1 - bruno_seat, mover != bruno_seat ? points : 0, false, "Anna"}};
        std::sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) {
            return x.points != y.points ? x.points > y.points : x.seat < y.seat;
        });
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%02X %02X %02X %02X ", lines[i].seat, lines[i].points,
                          lines[i].left ? 1 : 0, static_cast<int>(i + 1));
            expected.push_back(line + lines[i].name);
        }
        EXPECT_EQ(ranking, expected) << "as one node ranks a player who left";

        // She is out of the match and may wait for another one.
        settle_count(anna, 3, 0, "nobody waits");
        anna.wait_in_scatto();
        for (std::size_t i = mark; i < anna.seen.size(); ++i) {
            EXPECT_FALSE(anna.seen[i].is(1, 47)) << "told: " << anna.seen[i].text(1);
        }
    }
}

TEST_F(Nodes, AFriendOnTheOtherNodeSeesAPlayerBusyInAMatchAndFreeWhenItEnds) {
    constexpr Millis never = Millis(120000);
    ServerUnderTest a(node("a", never));
    ServerUnderTest b(node("b", never));
    Dice dice_a, dice_b;
    dice_a.install(a.hub());
    dice_b.install(b.hub());

    RawPeer alice_a(a.port());
    alice_a.open_session();
    const auto alice = sign_up(alice_a, "google:alice", "Alice");
    RawPeer bob_a(a.port());
    bob_a.open_session();
    const auto bob = sign_up(bob_a, "google:bob", "Bob");
    befriend(alice_a, alice, bob_a, bob, "Bob");
    RawPeer bob_b(b.port());
    bob_b.open_session();
    ASSERT_EQ(sign_in_pin(bob_b, bob), "Bob");
    bob_b.expect_if(
        [&](const Msg& m) {
            return (m.is(1, 10) && m.u64(1) == alice.id && m.byte(3) == 1) ||
                   (m.is(1, 11) && m.u64(1) == alice.id);
        },
        "Bob on b sees Alice on a online");

    struct Row {
        const char* match;
        bool rival_on_b;
        bool rival_first;  // waits first: its node owns the match, it has seat 0
    };
    const Row rows[] = {
        {"over both nodes, owned by a", true, false},
        {"over both nodes, owned by b (Alice's seat relayed)", true, true},
        {"on a alone", false, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.match);
        RawPeer rival(row.rival_on_b ? b.port() : a.port());
        rival.open_session();
        rival.sign_in_guest("Rival" + std::to_string(++n));
        (row.rival_first && row.rival_on_b ? dice_b : dice_a).script();
        RawPeer& seat0 = row.rival_first ? rival : alice_a;
        RawPeer& seat1 = row.rival_first ? alice_a : rival;
        settle_count(alice_a, 3, 0, "nobody waits");
        meet(seat0, seat1);
        expect_friend(bob_b, 20, alice.id, "Alice busy");
        // Free would be early now: the match has only begun.
        EXPECT_TRUE(bob_b.quiet_for(1, 9, Ms(300))) << describe(bob_b.seen);
        play_scripted_match(seat0, seat1);
        expect_friend(bob_b, 9, alice.id, "Alice free once the match is over");
    }
}

TEST_F(Nodes, AfterABusOutagePresenceAndTheScattoRoomSpanTheNodesAgain) {
    // Short enough that the outage drops the nodes quickly, long enough that 100 ms heartbeats
    // never miss it on a loaded machine.
    ServerUnderTest a(node("a", Millis(1000)));
    ServerUnderTest b(node("b", Millis(1000)));

    RawPeer alice_a(a.port());
    alice_a.open_session();
    const auto alice = sign_up(alice_a, "google:alice", "Alice");
    RawPeer bob_a(a.port());
    bob_a.open_session();
    const auto bob = sign_up(bob_a, "google:bob", "Bob");
    befriend(alice_a, alice, bob_a, bob, "Bob");
    RawPeer bob_b(b.port());
    bob_b.open_session();
    ASSERT_EQ(sign_in_pin(bob_b, bob), "Bob");
    expect_friend(alice_a, 11, bob.id, "Bob is on b");
    RawPeer anna(a.port()), bruno(b.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    // a: Alice, Anna; b: Bob, Bruno.
    expect_count(anna, 2, 4, "a counts b's players");
    expect_count(bruno, 2, 4, "b counts a's players");

    nats.kill();
    expect_count(anna, 2, 2, "b went quiet with the bus");
    expect_count(bruno, 2, 2, "a went quiet with the bus");
    expect_friend(alice_a, 12, bob.id, "Bob went offline with b");
    expect_friend(bob_b, 12, alice.id, "Alice went offline with a");
    // Bruno starts waiting while b is alone: b's room, nobody to pair with.
    bruno.wait_in_scatto();

    nats.start();  // on the same port
    expect_count(anna, 2, 4, "a hears b again");
    expect_count(bruno, 2, 4, "b hears a again");
    expect_friend(alice_a, 11, bob.id, "Bob online again");
    expect_friend(bob_b, 11, alice.id, "Alice online again");
    expect_count(anna, 3, 1, "a counts Bruno waiting on b");

    // Pairing spans the nodes again, and the match is relayed.
    anna.send(1, 29);
    const auto turn = anna.expect(2, 4);
    EXPECT_EQ(bruno.expect(2, 4).byte(1, 0), turn.byte(1, 0));
    const auto seat_of = [](const RawPeer& p) {
        for (const auto& m : p.seen) {
            if (m.is(2, 12)) return static_cast<int>(m.byte(1));
        }
        return -1;
    };
    EXPECT_EQ(seat_of(bruno), 0) << "he waited first";
    EXPECT_EQ(seat_of(anna), 1);
    RawPeer& mover = turn.byte(1, 0) == seat_of(anna) ? anna : bruno;
    RawPeer& other = &mover == &anna ? bruno : anna;
    mover.send(2, 2);
    const auto die = mover.expect(2, 6);
    EXPECT_EQ(describe(other.expect(2, 6)), describe(die)) << "the roll crosses the nodes";

    // Presence news cross again, not only the snapshot taken as the nodes met.
    bob_b.send(1, 5);
    expect_friend(alice_a, 12, bob.id, "Bob signed out on b");
}

}  // namespace
}  // namespace pig::server::test
