// A match over two nodes while the bus loses or repeats messages. Both nodes run in this process
// on one PostgreSQL and one nats-server started by the test; the cluster play's test hook drops
// or doubles chosen match messages (each distinct message once: what is sent again passes).
// Whatever is lost, the relayed player sees exactly what one node would have shown, once and
// in order, the match ends on both nodes and the players are free again:
//   - an event mid-match, the first events, the last ones (ranking, outcome, end)
//   - the relayed player's roll, and a request for a lost event lost too
//   - every match message delivered twice (a command applied twice would roll once more)
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "nats_fixture.hpp"
#include "net/params.hpp"
#include "node_play.hpp"
#include "postgres_fixture.hpp"
#include "server/hub.hpp"
#include "server/match.hpp"

namespace pig::server::test {
namespace {

using net::param_byte;
using net::param_text;
using nlohmann::json;

// Seat 0 rolls a 6 and holds; seat 1 rolls a 4 and holds; seat 0 rolls sixteen 6s and holds.
// Seat 1's roll taken twice would draw a 6 more and change every total after it.
void play(RawPeer& seat0, RawPeer& seat1) {
    seat0.wait_in_scatto();
    seat1.expect_if([](const Msg& m) { return m.is(1, 3) && m.i32(1) == 1; }, "one waiting");
    seat1.send(1, 29);
    seat0.expect(2, 4);
    seat1.expect(2, 4);
    seat0.send(2, 2);
    seat0.expect(2, 6);
    seat0.send(2, 1);
    seat0.expect(2, 9);
    seat1.expect(2, 9);
    seat1.send(2, 2);
    seat1.expect(2, 6);
    seat1.send(2, 1);
    seat1.expect(2, 9);
    seat0.expect(2, 9);
    for (int i = 0; i < 16; ++i) {
        seat0.send(2, 2);
        seat0.expect(2, 6);
    }
    seat0.send(2, 1);
    EXPECT_EQ(seat0.expect(2, 14).byte(1), 1) << "vinto";
    EXPECT_EQ(seat1.expect(2, 14).byte(1), 2) << "perso";
}

// Waits until the last Scatto count a player was sent (received or still to come) is 0: counts
// go out on a change only, so the next match's first waiting player is counted again.
void settle_nobody_waits(RawPeer& p) {
    for (auto it = p.seen.rbegin(); it != p.seen.rend(); ++it) {
        if (!it->is(1, 3)) continue;
        if (it->i32(1) == 0) return;
        break;
    }
    p.expect_if([](const Msg& m) { return m.is(1, 3) && m.i32(1) == 0; }, "nobody waiting");
}

// Sees the other one free again (1,9), among what came already or still to come.
void expect_free(RawPeer& p, std::uint64_t friend_id, const std::string& what) {
    const auto free = [&](const Msg& m) { return m.is(1, 9) && m.u64(1) == friend_id; };
    if (std::none_of(p.seen.begin(), p.seen.end(), free)) p.expect_if(free, what);
}

// Which match messages a row loses or doubles, and how many copies of those go out.
struct Row {
    const char* what;
    std::function<bool(const std::string& kind, const json& j)> targets;
    int copies;
};

bool event(const std::string& kind, const json& j, int group, int code) {
    return kind == "match.ev" && j.value("g", 0) == group && j.value("c", 0) == code;
}

TEST(RelayLoss, TheRelayedPlayerSeesEveryEventOnceInOrderWhateverTheBusLoses) {
    // The same match on one node, as the reference.
    std::vector<std::string> one_node[2];
    {
        ServerUnderTest alone;
        Dice dice;
        dice.install(alone.hub());
        dice.script({6, 4});
        RawPeer anna(alone.port()), bruno(alone.port());
        anna.open_session();
        sign_up(anna, "google:anna", "Anna");
        bruno.open_session();
        sign_up(bruno, "google:bruno", "Bruno");
        play(anna, bruno);
        one_node[0] = match_messages(anna.seen);
        one_node[1] = match_messages(bruno.seen);
    }
    ASSERT_GT(one_node[1].size(), 40u);

    NatsServer nats;
    const std::string db = PostgresServer::shared().fresh_database();
    const auto node = [&](const std::string& name) {
        auto c = test_config();
        c.db_path = db;
        c.bus.url = nats.url();
        c.bus.node = name;
        c.bus.heartbeat = Millis(100);
        c.bus.down_after = Millis(120000);
        return c;
    };
    ServerUnderTest a(node("a")), b(node("b"));
    Dice dice, unused;
    dice.install(a.hub());
    unused.install(b.hub());
    RawPeer anna(a.port()), bruno(b.port());
    anna.open_session();
    const auto anna_id = sign_up(anna, "google:anna", "Anna");
    bruno.open_session();
    const auto bruno_id = sign_up(bruno, "google:bruno", "Bruno");
    for (auto* p : {&anna, &bruno}) {
        p->expect_if([](const Msg& m) { return m.is(1, 2) && m.i32(1) == 2; }, "both nodes");
    }
    // Friends: each sees the other free again once the other's node has ended the match.
    anna.send(1, 35, {param_text("Bruno")});
    bruno.expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == anna_id.id; },
                    "Anna's request");
    bruno.send(1, 25, {net::param_u64(anna_id.id), param_byte(3)});
    anna.expect_if([&](const Msg& m) { return m.is(1, 11) && m.u64(1) == bruno_id.id; },
                   "Bruno online for Anna");

    const auto ev_number = [](const std::string& kind, const json& j, std::uint64_t q) {
        return kind == "match.ev" && j.value("q", std::uint64_t{0}) == q;
    };
    const std::vector<Row> rows = {
        {"an event mid-match lost", [&](auto& k, auto& j) { return ev_number(k, j, 12); }, 0},
        {"the first events lost",
         [&](auto& k, auto& j) { return ev_number(k, j, 1) || ev_number(k, j, 2); }, 0},
        {"the ranking, the outcome and the end lost",
         [](auto& k, auto& j) {
             return event(k, j, 2, 11) || event(k, j, 2, 14) ||
                    (k == "match.ev" && j.contains("end"));
         },
         0},
        {"the relayed player's roll lost",
         [](auto& k, auto& j) { return k == "match.cmd" && j.value("c", "") == "roll"; }, 0},
        {"an event and the request for it lost",
         [&](auto& k, auto& j) { return ev_number(k, j, 12) || k == "match.resend"; }, 0},
        {"every match message twice", [](auto& k, auto&) { return k.rfind("match.", 0) == 0; }, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        struct Seen {
            std::mutex mutex;
            std::set<std::string> hit;
        };
        auto seen = std::make_shared<Seen>();
        const auto hook = [seen, &row](const std::string&, const std::string& kind,
                                       const std::string& data) {
            const auto j = json::parse(data, nullptr, false);
            if (j.is_discarded() || !row.targets(kind, j)) return 1;
            const std::lock_guard l(seen->mutex);
            return seen->hit.insert(kind + data).second ? row.copies : 1;
        };
        ASSERT_TRUE(a.hub().set_cluster_test_hook(hook));
        ASSERT_TRUE(b.hub().set_cluster_test_hook(hook));
        dice.script({6, 4});
        anna.seen.clear();
        bruno.seen.clear();
        play(anna, bruno);  // Anna first: her node, a, owns the match
        EXPECT_EQ(match_messages(bruno.seen), one_node[1]) << "the relayed player";
        EXPECT_EQ(match_messages(anna.seen), one_node[0]) << "the owner's player";
        EXPECT_FALSE(bruno.sequence_broken);
        EXPECT_EQ(bruno.duplicates, 0u);
        expect_free(anna, bruno_id.id, "Bruno free: his node ended the match");
        expect_free(bruno, anna_id.id, "Anna free");
        settle_nobody_waits(anna);
        settle_nobody_waits(bruno);
        {
            const std::lock_guard l(seen->mutex);
            EXPECT_FALSE(seen->hit.empty()) << "the row hit no message";
        }
    }
    a.hub().set_cluster_test_hook({});
    b.hub().set_cluster_test_hook({});
}

}  // namespace
}  // namespace pig::server::test
