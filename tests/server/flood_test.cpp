// Floods against the server: the address groups and the session quota alone, then a table of
// attacks against a real server on loopback, each from its own addresses in 127.0.0.0/8. After
// each attack a newcomer from another address must still be served, and the attack's own
// figure must hold (what one address was granted, memory, connections, sessions left behind).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "server/address_quota.hpp"
#include "server/address_range.hpp"
#include "server/config.hpp"
#include "test_wait.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIG_FLOOD_REAL_HEAP 0  // a sanitizer's own heap keeps what is freed for a while
#else
#define PIG_FLOOD_REAL_HEAP 1
#endif

namespace pig::server::test {
namespace {

using net::param_text;
using pig::test::eventually;

// ---- address groups and the quota alone

TEST(AddressGroup, IPv4ByAddressIPv6ByItsSlash64AndMappedAsIPv4) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"::ffff:10.1.2.3", "10.1.2.3", true},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:DB8:1:2::1", "2001:db8:1:2::9", true},
        {"::1", "127.0.0.1", false},
        {"not an address", "not an address", true},
        {"not an address", "also not one", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(address_range(c.a) == address_range(c.b), c.same)
            << address_range(c.a) << " vs " << address_range(c.b);
    }
}

TEST(SessionQuota, LiveSessionsAreCappedAndGrantsRefillAtTheRate) {
    using Clock = SessionQuota::Clock;
    SessionQuota::Settings s;
    s.per_group = 3;
    s.grants_per_second = 2;
    s.grant_burst = 2;
    SessionQuota q(s);
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    struct Step {
        int at_ms;
        bool release;  // else a grant
        const char* group;
        bool granted;  // for a grant
        const char* why;
    };
    const Step steps[] = {
        {0, false, "a", true, "the burst"},
        {0, false, "a", true, "the burst"},
        {0, false, "a", false, "burst used up"},
        {0, false, "b", true, "another group has its own bucket"},
        {400, false, "a", false, "0.8 of a token"},
        {500, false, "a", true, "one token after half a second"},
        {2000, false, "a", false, "three live: the cap, though the bucket is full"},
        {2000, true, "a", false, ""},
        {2000, false, "a", true, "one ended, one may come"},
        {2000, false, "a", false, "the cap again"},
    };
    for (const auto& st : steps) {
        const auto now = t0 + std::chrono::milliseconds(st.at_ms);
        if (st.release) {
            q.release(st.group);
            continue;
        }
        EXPECT_EQ(q.grant(st.group, now), st.granted) << st.at_ms << " ms, " << st.why;
    }
    EXPECT_EQ(q.held("a"), 3u);
    EXPECT_EQ(q.held("b"), 1u);
}

TEST(SessionQuota, ForgetsGroupsThatHoldNothingAndHaveRefilled) {
    using Clock = SessionQuota::Clock;
    SessionQuota::Settings s;
    s.per_group = 1;
    s.grants_per_second = 1000;
    s.grant_burst = 1;
    SessionQuota q(s);
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    // Many addresses, each once: without forgetting, every one would stay in memory.
    for (int i = 0; i < 5000; ++i) {
        const std::string g = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        ASSERT_TRUE(q.grant(g, t0 + std::chrono::seconds(i)));
        q.release(g);
    }
    EXPECT_LT(q.groups(), 1100u);
    // One still holding its session is remembered, and still capped.
    ASSERT_TRUE(q.grant("keeper", t0 + std::chrono::seconds(6000)));
    for (int i = 0; i < 2000; ++i) {
        const std::string g = "x" + std::to_string(i);
        q.grant(g, t0 + std::chrono::seconds(7000 + i));
        q.release(g);
    }
    EXPECT_EQ(q.held("keeper"), 1u);
    EXPECT_FALSE(q.grant("keeper", t0 + std::chrono::seconds(20000)));
}

TEST(FloodConfig, TheNewLimitsAreReadAndCheckedFromTheFile) {
    const auto c = parse_config(R"({"limits":{"sessions_per_address":5,"max_address_share":0.5,
        "session_grants_per_second":0.5,"session_grant_burst":4,"unsigned_grace_seconds":2,
        "frame_budget_bytes":1048576,"unsigned_frame_bytes":2048,"idle_timeout_seconds":3}})",
                                ServerConfig{});
    EXPECT_EQ(c.limits.sessions_per_address, 5u);
    EXPECT_DOUBLE_EQ(c.limits.max_address_share, 0.5);
    EXPECT_DOUBLE_EQ(c.limits.session_grants_per_second, 0.5);
    EXPECT_DOUBLE_EQ(c.limits.session_grant_burst, 4);
    EXPECT_EQ(c.limits.unsigned_grace, Millis(2000));
    EXPECT_EQ(c.limits.frame_budget_bytes, 1048576u);
    EXPECT_EQ(c.limits.unsigned_frame_bytes, 2048u);
    EXPECT_EQ(c.limits.idle_timeout, Millis(3000));
    for (const char* bad :
         {R"({"limits":{"max_address_share":1.5}})", R"({"limits":{"max_address_share":0}})",
          R"({"limits":{"sessions_per_address":0}})", R"({"limits":{"frame_budget_bytes":"lots"}})",
          R"({"limits":{"unsigned_grace_seconds":-1}})"}) {
        EXPECT_THROW(parse_config(bad, ServerConfig{}), std::runtime_error) << bad;
    }
}

// ---- attacks against a real server

// Resident memory of this process, where the server runs.
std::size_t resident_bytes() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            in >> kib;
            return kib * 1024;
        }
        in.ignore(4096, '\n');
    }
    return 0;
}

// The first four bytes of a frame announcing `length` bytes.
net::Bytes frame_header(std::uint32_t length) {
    net::Bytes b(4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<net::Byte>(length >> (8 * i));
    return b;
}

// Asks for a session: true when granted, false when reset or closed instead.
bool ask_for_session(RawPeer& p) {
    p.send_frame(net::frame_session_request());
    const auto reply = p.next_payload();
    return reply && reply->kind == net::kind::session_granted;
}

// How many the server has closed (each is given a moment to show it).
std::size_t count_closed(std::vector<std::unique_ptr<RawPeer>>& peers) {
    std::size_t n = 0;
    for (auto& p : peers) n += p->closed(Ms(5)) ? 1 : 0;
    return n;
}

// What one attack leaves for its figure.
struct Aftermath {
    std::vector<std::unique_ptr<RawPeer>> peers;  // the attacker's, still open where they are
    std::size_t granted = 0;
    std::size_t refused = 0;
    std::size_t baseline_rss = 0;
    std::string dropped_guest_id;  // a signed-in session whose connection dropped
};

struct Attack {
    const char* id;  // the test's name
    const char* name;
    std::function<void(Limits&)> configure;
    std::function<void(ServerUnderTest&, Aftermath&)> attack;
    std::function<void(ServerUnderTest&, Aftermath&)> figure;
};

constexpr std::size_t kHeld = 3000000;           // of an unfinished frame, its header included
constexpr std::size_t kFrameBudget = 2 * kHeld;  // two fit, and then not a byte more

// The attacker keeps asking for sessions over new connections and keeps them open.
void hold_sessions(ServerUnderTest& srv, Aftermath& a, int connections) {
    for (int i = 0; i < connections; ++i) {
        a.peers.push_back(std::make_unique<RawPeer>(srv.port(), "127.0.0.2"));
        if (ask_for_session(*a.peers.back())) {
            ++a.granted;
        } else {
            ++a.refused;
        }
    }
}

const Attack kAttacks[] = {
    {"SessionsHeldOpen", "sessions held open by one address stop at its cap",
     [](Limits& l) {
         l.sessions_per_address = 6;
         l.session_grant_burst = 100;
     },
     [](ServerUnderTest& srv, Aftermath& a) { hold_sessions(srv, a, 20); },
     [](ServerUnderTest&, Aftermath& a) {
         EXPECT_EQ(a.granted, 6u);
         EXPECT_EQ(a.refused, 14u);
     }},
    {"ShareOfTheServer", "one address takes no more than its share of the whole server",
     [](Limits& l) {
         l.sessions_per_address = 1000;
         l.max_sessions = 20;
         l.max_address_share = 0.25;
         l.session_grant_burst = 100;
     },
     [](ServerUnderTest& srv, Aftermath& a) { hold_sessions(srv, a, 20); },
     [](ServerUnderTest&, Aftermath& a) {
         EXPECT_EQ(a.granted, 5u);
         EXPECT_EQ(a.refused, 15u);
     }},
    {"SessionChurn", "connect, get a session, drop, again: slowed to the grant rate",
     [](Limits& l) {
         l.session_grants_per_second = 0.01;  // nothing refills within the attack
         l.session_grant_burst = 10;
     },
     [](ServerUnderTest& srv, Aftermath& a) {
         for (int i = 0; i < 40; ++i) {
             RawPeer p(srv.port(), "127.0.0.2");
             if (ask_for_session(p)) {
                 ++a.granted;
             } else {
                 ++a.refused;
             }
         }
     },
     [](ServerUnderTest& srv, Aftermath& a) {
         EXPECT_EQ(a.granted, 10u);
         EXPECT_EQ(a.refused, 30u);
         // The dropped ones never signed in: they go long before the grace.
         EXPECT_TRUE(eventually([&] { return srv.hub().stats().sessions <= 2; }))
             << srv.hub().stats().sessions << " sessions left";
     }},
    {"UnsignedSessionsDropped",
     "dropped sessions that never signed in go quickly, a signed-in one waits", [](Limits&) {},
     [](ServerUnderTest& srv, Aftermath& a) {
         for (int i = 0; i < 10; ++i) {
             RawPeer p(srv.port(), "127.0.0.2");
             ASSERT_TRUE(ask_for_session(p));
         }
         RawPeer guest(srv.port(), "127.0.0.4");
         guest.open_session();
         guest.sign_in_guest("Dropped");
         a.dropped_guest_id = guest.id;
     },
     [](ServerUnderTest& srv, Aftermath& a) {
         // The bystander, the newcomer and the dropped guest.
         EXPECT_TRUE(eventually([&] { return srv.hub().stats().sessions == 3; }))
             << srv.hub().stats().sessions << " sessions left";
         RawPeer back(srv.port(), "127.0.0.4");
         EXPECT_TRUE(back.resume(a.dropped_guest_id)) << "a signed-in session keeps its grace";
     }},
    {"IdleConnections", "connections that never ask for a session are dropped after the idle time",
     [](Limits&) {},
     [](ServerUnderTest& srv, Aftermath& a) {
         for (int i = 0; i < 20; ++i) {
             a.peers.push_back(
                 std::make_unique<RawPeer>(srv.port(), i % 2 == 0 ? "127.0.0.5" : "127.0.0.6"));
         }
     },
     [](ServerUnderTest& srv, Aftermath& a) {
         EXPECT_TRUE(eventually([&] { return count_closed(a.peers) == a.peers.size(); }))
             << count_closed(a.peers) << " of " << a.peers.size() << " closed";
         // Left: the bystander's connection and the newcomer's.
         EXPECT_TRUE(eventually([&] { return srv.server().connections() == 2; }))
             << srv.server().connections();
     }},
    {"LongFrameBeforeSignIn", "a long frame before sign-in ends its connection", [](Limits&) {},
     [](ServerUnderTest& srv, Aftermath& a) {
         const net::Bytes body(200 * 1024, 0x11);
         for (int i = 0; i < 8; ++i) {
             a.peers.push_back(std::make_unique<RawPeer>(srv.port(), "127.0.0.7"));
             RawPeer& p = *a.peers.back();
             ASSERT_TRUE(ask_for_session(p));
             p.send_raw(frame_header(3900000));
             p.send_raw(body);
         }
     },
     [](ServerUnderTest& srv, Aftermath& a) {
         EXPECT_TRUE(eventually([&] { return count_closed(a.peers) == a.peers.size(); }))
             << count_closed(a.peers) << " of " << a.peers.size() << " closed";
         EXPECT_TRUE(eventually([&] { return srv.server().frame_bytes_held() == 0; }));
     }},
    {"FramesOverTheBudget",
     "unfinished frames of signed-in players stay within the server's budget", [](Limits&) {},
     [](ServerUnderTest& srv, Aftermath& a) {
         a.baseline_rss = resident_bytes();
         const net::Bytes body(kHeld - 4, 0x22);
         const char* from[] = {"127.0.0.8", "127.0.0.9", "127.0.0.10"};
         for (int i = 0; i < 24; ++i) {
             a.peers.push_back(std::make_unique<RawPeer>(srv.port(), from[i % 3]));
             RawPeer& p = *a.peers.back();
             p.open_session();
             p.sign_in_guest("Holder " + std::to_string(i));
             p.send_raw(frame_header(3900000));
             p.send_raw(body);
             // One at a time: wait until the server holds all of it or has dropped it.
             ASSERT_TRUE(eventually([&] {
                 const std::size_t open = a.peers.size() - count_closed(a.peers);
                 return srv.server().frame_bytes_held() == open * kHeld;
             })) << i
                 << ": " << srv.server().frame_bytes_held() << " bytes held";
         }
     },
     [](ServerUnderTest& srv, Aftermath& a) {
         // 72 MB sent; two of the 3 MB frames fill the budget, the others were dropped. The
         // bystander and the newcomer were served all the same.
         EXPECT_EQ(count_closed(a.peers), a.peers.size() - 2);
         EXPECT_EQ(srv.server().frame_bytes_held(), 2 * kHeld);
         if (PIG_FLOOD_REAL_HEAP) {
             EXPECT_LT(resident_bytes(), a.baseline_rss + 40u * 1024 * 1024)
                 << "baseline " << a.baseline_rss;
         }
         a.peers.clear();
         EXPECT_TRUE(eventually([&] { return srv.server().frame_bytes_held() == 0; }));
         if (PIG_FLOOD_REAL_HEAP) {
             // Given back to the system, not only to the allocator.
             EXPECT_TRUE(eventually([&] {
                 return resident_bytes() < a.baseline_rss + 4u * 1024 * 1024;
             })) << "resident "
                 << resident_bytes() << ", baseline " << a.baseline_rss;
         }
     }},
};

void PrintTo(const Attack& a, std::ostream* os) {
    *os << a.name;
}

class Flood : public ::testing::TestWithParam<Attack> {};

TEST_P(Flood, AnotherAddressIsStillServedAndTheFigureHolds) {
    const Attack& attack = GetParam();
    SCOPED_TRACE(attack.name);
    auto cfg = test_config();
    cfg.grace = 120000ms;  // far beyond any wait below: what goes sooner went by the short grace
    auto& l = cfg.limits;
    // Defaults that fit an attack of a few seconds; each row changes what it is about.
    l.sessions_per_address = 1000;
    l.max_address_share = 1;
    l.session_grants_per_second = 1000;
    l.session_grant_burst = 1000;
    l.unsigned_grace = 200ms;
    l.idle_timeout = 300ms;
    l.read_timeout = 30000ms;  // the frames here are held on purpose
    l.frame_budget_bytes = kFrameBudget;
    attack.configure(l);
    ServerUnderTest srv(cfg);

    RawPeer bystander(srv.port(), "127.0.0.3");
    bystander.open_session();
    bystander.sign_in_guest("Bystander");

    Aftermath after;
    attack.attack(srv, after);
    if (::testing::Test::HasFatalFailure()) return;

    RawPeer newcomer(srv.port(), "127.0.0.11");
    ASSERT_TRUE(ask_for_session(newcomer)) << "a newcomer from another address is refused";
    newcomer.next_in = 0;
    newcomer.sign_in_guest("Newcomer");
    for (RawPeer* p : {&bystander, &newcomer}) {
        p->send(1, 35, {param_text("Nobody Here")});  // a guest: answered with a text
        EXPECT_FALSE(p->expect(1, 47).text(1).empty());
        EXPECT_FALSE(p->sequence_broken);
    }

    attack.figure(srv, after);
}

INSTANTIATE_TEST_SUITE_P(Attacks, Flood, ::testing::ValuesIn(kAttacks),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                             return std::string(info.param.id);
                         });

}  // namespace
}  // namespace pig::server::test
