// Invitations and friend news between players on two nodes of one cluster (one PostgreSQL, one
// nats-server, both started by the test; the nodes run in this process). Each case runs the
// same script on one node first and compares what the players were shown.
//   - a code created on one node and added on the other: a whole match, as on one node
//   - one code created on both nodes at once: one creator gets it, the other is told it is taken
//   - codes that wait no more (unknown, cancelled, the creator gone, its node stopped)
//   - a new pairer is told the codes that wait
//   - a node whose bus is away still serves codes between its own players
//   - a friend on the other node invited: accepted (a whole match) and refused; busy there, and
//     signed in nowhere (the stored push notification)
//   - a friend request, its answer and a friendship switched off, across the nodes
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "harness.hpp"
#include "nats_fixture.hpp"
#include "net/frame.hpp"
#include "net/params.hpp"
#include "node_play.hpp"
#include "postgres_fixture.hpp"
#include "server/hub.hpp"
#include "server/match.hpp"

namespace pig::server::test {
namespace {

using net::param_bool;
using net::param_byte;
using net::param_text;
using net::param_u64;

bool is_presence(const Msg& m) {
    return m.is(1, 9) || m.is(1, 11) || m.is(1, 12) || m.is(1, 20);
}

// What a player was shown from message `from` on: counts left out, the die's rolling faces
// (2,8, drawn by a generator of the engine's own) and invitation tokens (random) without their
// values; presence left out unless asked for (it crosses the nodes on a path of its own, so
// its place among a match's events may differ).
std::vector<std::string> transcript(const RawPeer& p, std::size_t from, bool presence) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < p.seen.size(); ++i) {
        const auto& m = p.seen[i];
        if (m.is(1, 2) || m.is(1, 3) || (!presence && is_presence(m))) continue;
        if (m.is(2, 8)) {
            out.push_back("2,8");
        } else if (m.is(1, 22)) {
            out.push_back("1,22 " + std::to_string(m.u64(1)) + " " + m.text(2) + " (token)");
        } else if (m.is(1, 47)) {
            out.push_back("1,47 " + m.text(1));
        } else {
            out.push_back(describe(m));
        }
    }
    return out;
}

void expect_count(RawPeer& p, int code, std::int32_t value, const std::string& why) {
    p.expect_if([&](const Msg& m) { return m.is(1, code) && m.i32(1) == value; },
                why + ": count " + std::to_string(code) + " is " + std::to_string(value));
}

std::string told(RawPeer& p) {
    return p.expect(1, 47).text(1);
}

void invita(RawPeer& p, const std::string& text) {
    p.send(1, 32, {param_text(text)});
}

// Two nodes, or one alone for the reference run (then both ports are its own).
struct Place {
    Hub* hub_a = nullptr;
    Hub* hub_b = nullptr;
    std::uint16_t a = 0, b = 0;
};

struct InvitationNodes : ::testing::Test {
    NatsServer nats;

    ServerConfig config(const std::string& db, const std::string& node = {}) const {
        auto c = test_config();
        c.db_path = db;
        if (!node.empty()) {
            c.bus.url = nats.url();
            c.bus.node = node;
            c.bus.heartbeat = Millis(100);
            c.bus.down_after = Millis(120000);  // only a goodbye takes a node down here
        }
        return c;
    }

    // Runs `script` on one node and then on two; returns both runs' results.
    template <class F>
    auto on_one_and_two(F script) {
        const auto fresh = [] { return PostgresServer::shared().fresh_database(); };
        decltype(script(std::declval<Place&>())) one, two;
        {
            ServerUnderTest alone(config(fresh()));
            Place p{&alone.hub(), &alone.hub(), alone.port(), alone.port()};
            one = script(p);
        }
        const auto db = fresh();
        ServerUnderTest a(config(db, "a"));
        ServerUnderTest b(config(db, "b"));
        Place p{&a.hub(), &b.hub(), a.port(), b.port()};
        two = script(p);
        return std::pair{one, two};
    }
};

// Guests on a and on b, once each node counts the other's player (both then know who pairs).
struct Guests {
    RawPeer on_a, on_b;
    Guests(const Place& p, const std::string& name_a, const std::string& name_b)
        : on_a(p.a), on_b(p.b) {
        on_a.open_session();
        on_a.sign_in_guest(name_a);
        on_b.open_session();
        on_b.sign_in_guest(name_b);
        expect_count(on_a, 2, 2, "both signed in");
        expect_count(on_b, 2, 2, "both signed in");
    }
};

using Transcripts = std::vector<std::vector<std::string>>;

TEST_F(InvitationNodes, ACodeCreatedOnOneNodeAndAddedOnTheOtherPlaysAMatchAsOnOneNode) {
    const auto [one, two] = on_one_and_two([](Place& p) {
        // The creator is on b, which does not pair: its node owns the match.
        Dice dice, unused;
        dice.install(*p.hub_b);
        if (p.hub_a != p.hub_b) unused.install(*p.hub_a);
        dice.script();
        Guests g(p, "Anna", "Bruno");
        RawPeer& creator = g.on_b;
        RawPeer& joiner = g.on_a;
        const auto mc = creator.seen.size(), mj = joiner.seen.size();
        invita(creator, "CREATE:Tavolo 7");
        EXPECT_EQ(creator.expect(1, 46).text(1), "Tavolo 7");
        invita(joiner, "ADD:tavolo 7");  // the code's name key, as for names
        creator.expect(2, 4);
        joiner.expect(2, 4);
        play_scripted_match(creator, joiner);
        EXPECT_FALSE(joiner.sequence_broken);
        EXPECT_EQ(joiner.duplicates, 0u);
        Transcripts t{transcript(creator, mc, false), transcript(joiner, mj, false)};
        // Used up: asked again, nobody waits with it.
        invita(joiner, "ADD:Tavolo 7");
        t.push_back({told(joiner)});
        return t;
    });
    ASSERT_GT(one[0].size(), 40u) << "the creator's match";
    EXPECT_EQ(two[0], one[0]) << "the creator, whose node owns the match";
    EXPECT_EQ(two[1], one[1]) << "the player who added the code, relayed";
    EXPECT_EQ(two[2], one[2]);
    EXPECT_EQ(one[2][0], "No invitation is waiting with the code Tavolo 7.");
}

TEST_F(InvitationNodes, OneCodeCreatedOnBothNodesAtOnceGoesToOneOfThem) {
    const auto [one, two] = on_one_and_two([](Place& p) {
        Guests g(p, "Anna", "Bruno");
        invita(g.on_a, "CREATE:Doppio");
        invita(g.on_b, "CREATE:Doppio");
        std::vector<RawPeer*> got, refused;
        for (RawPeer* peer : {&g.on_a, &g.on_b}) {
            const auto m = peer->expect_if([](const Msg& x) { return x.is(1, 46) || x.is(1, 47); },
                                           "the code or a refusal");
            (m.is(1, 46) ? got : refused).push_back(peer);
            if (m.is(1, 47)) {
                EXPECT_EQ(m.text(1), "The code Doppio is already in use: choose another one.");
            }
        }
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(refused.size(), 1u);
        if (got.size() != 1) return Transcripts{};
        // The code is the winner's: a third player on the refused one's node joins it.
        RawPeer carla(refused[0] == &g.on_a ? p.a : p.b);
        carla.open_session();
        carla.sign_in_guest("Carla");
        invita(carla, "ADD:Doppio");
        EXPECT_EQ(carla.expect(1, 46).text(1), "Doppio");
        carla.expect(2, 4);
        got[0]->expect(2, 4);
        // And the refused one still has no code of its own.
        invita(*refused[0], "CANCELL");
        invita(*refused[0], "ADD:Doppio");
        return Transcripts{{told(*refused[0])}};
    });
    EXPECT_EQ(two, one);
}

TEST_F(InvitationNodes, ACodeThatWaitsNoMoreIsAnsweredAsOnOneNodeAndIsFreeAgain) {
    struct Row {
        const char* what;
        // Returns once the creator's node has handled it. Null: nobody created the code.
        std::function<void(RawPeer& creator, RawPeer& other)> leave;
    };
    const std::vector<Row> rows = {
        {"unknown", nullptr},
        {"cancelled",
         [](RawPeer& c, RawPeer&) {
             invita(c, "CANCELL");
             invita(c, "ADD:Altro");  // answered after the cancel
             told(c);
         }},
        {"the creator signed out",
         [](RawPeer& c, RawPeer& other) {
             c.send(1, 5);
             expect_count(other, 2, 1, "one signed in");
         }},
        {"the creator went to the Scatto room", [](RawPeer& c, RawPeer&) { c.wait_in_scatto(); }},
        {"the creator's client left for good",
         [](RawPeer& c, RawPeer& other) {
             c.send_frame(net::frame_closing());
             expect_count(other, 2, 1, "one signed in");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto [one, two] = on_one_and_two([&](Place& p) {
            Guests g(p, "Anna", "Bruno");
            if (row.leave) {
                invita(g.on_a, "CREATE:Via");
                g.on_a.expect(1, 46);
                row.leave(g.on_a, g.on_b);
            }
            // Cancelling says nothing: the next answer is the one to the add.
            invita(g.on_b, "ADD:Via");
            std::vector<std::string> shown{told(g.on_b)};
            // Nobody holds it: it may be created again on the other node.
            invita(g.on_b, "CREATE:Via");
            shown.push_back(g.on_b.expect(1, 46).text(1));
            return shown;
        });
        EXPECT_EQ(two, one);
        EXPECT_EQ(one,
                  (std::vector<std::string>{"No invitation is waiting with the code Via.", "Via"}));
    }

    // The creator's node stops: the code goes with it.
    const auto db = PostgresServer::shared().fresh_database();
    ServerUnderTest a(config(db, "a"));
    auto b = std::make_unique<ServerUnderTest>(config(db, "b"));
    Place p{&a.hub(), &b->hub(), a.port(), b->port()};
    Guests g(p, "Anna", "Bruno");
    invita(g.on_b, "CREATE:Ultimo");
    g.on_b.expect(1, 46);
    b->server().stop();
    expect_count(g.on_a, 2, 1, "b said goodbye");
    invita(g.on_a, "ADD:Ultimo");
    EXPECT_EQ(told(g.on_a), "No invitation is waiting with the code Ultimo.");
    invita(g.on_a, "CREATE:Ultimo");
    EXPECT_EQ(g.on_a.expect(1, 46).text(1), "Ultimo");
}

TEST_F(InvitationNodes, ANewPairerIsToldTheCodesThatWait) {
    const auto db = PostgresServer::shared().fresh_database();
    auto a = std::make_unique<ServerUnderTest>(config(db, "a"));  // pairs: the lowest name
    ServerUnderTest b(config(db, "b"));
    ServerUnderTest c(config(db, "c"));
    RawPeer anna(a->port()), bruno(b.port()), carla(c.port());
    for (auto [peer, name] : {std::pair{&anna, "Anna"}, {&bruno, "Bruno"}, {&carla, "Carla"}}) {
        peer->open_session();
        peer->sign_in_guest(name);
    }
    for (RawPeer* peer : {&anna, &bruno, &carla}) expect_count(*peer, 2, 3, "three nodes");
    invita(carla, "CREATE:Resta");
    carla.expect(1, 46);
    a->server().stop();  // b pairs from now on; c tells it of Carla's code
    expect_count(bruno, 2, 2, "a said goodbye");
    expect_count(carla, 2, 2, "a said goodbye");
    invita(bruno, "CREATE:Resta");
    EXPECT_EQ(told(bruno), "The code Resta is already in use: choose another one.");
    invita(bruno, "ADD:Resta");
    EXPECT_EQ(bruno.expect(1, 46).text(1), "Resta");
    carla.expect(2, 4);
    bruno.expect(2, 4);
}

TEST_F(InvitationNodes, ANodeWhoseBusIsAwayStillServesCodesBetweenItsOwnPlayers) {
    NatsServer away(0, false);  // nothing answers there
    auto c = config(PostgresServer::shared().fresh_database(), "a");
    c.bus.url = away.url();
    ServerUnderTest a(c);
    RawPeer anna(a.port()), bruno(a.port());
    anna.open_session();
    anna.sign_in_guest("Anna");
    bruno.open_session();
    bruno.sign_in_guest("Bruno");
    invita(bruno, "CREATE:Qui");
    EXPECT_EQ(bruno.expect(1, 46).text(1), "Qui");
    invita(anna, "CREATE:qui");
    EXPECT_EQ(told(anna), "The code qui is already in use: choose another one.");
    invita(anna, "ADD:Qui");
    EXPECT_EQ(anna.expect(1, 46).text(1), "Qui");
    bruno.expect(2, 4);
    anna.expect(2, 4);
}

// Alice signed up on a, then Bob on b (the ids are those of the reference run).
struct Accounts {
    RawPeer alice_p, bob_p;
    AccountInfo alice, bob;
    explicit Accounts(const Place& p) : alice_p(p.a), bob_p(p.b) {
        alice_p.open_session();
        alice = sign_up(alice_p, "google:alice", "Alice");
        bob_p.open_session();
        bob = sign_up(bob_p, "google:bob", "Bob");
        expect_count(alice_p, 2, 2, "both signed in");
        expect_count(bob_p, 2, 2, "both signed in");
    }
};

TEST_F(InvitationNodes, AFriendRequestItsAnswerAndAFriendshipSwitchedOffReachTheOtherNode) {
    const auto [one, two] = on_one_and_two([](Place& p) {
        Accounts f(p);
        const auto ma = f.alice_p.seen.size(), mb = f.bob_p.seen.size();
        f.alice_p.send(1, 35, {param_text("Bob")});
        f.bob_p.expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == f.alice.id; },
                          "Alice's request");
        f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 12) && m.u64(1) == f.bob.id; },
                            "Bob's entry, his presence not shown yet");
        f.bob_p.send(1, 25, {param_u64(f.alice.id), param_byte(3)});  // accepts
        f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 9) && m.u64(1) == f.bob.id; },
                            "Bob online and free");
        f.bob_p.send(1, 25, {param_u64(f.alice.id), param_byte(2)});  // switches her off
        f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 12) && m.u64(1) == f.bob.id; },
                            "Bob hidden again");
        // A request of Bob's own arrives behind everything sent to him so far.
        f.bob_p.send(1, 35, {param_text("Nessuno")});
        told(f.bob_p);
        return Transcripts{transcript(f.alice_p, ma, true), transcript(f.bob_p, mb, true)};
    });
    ASSERT_FALSE(one[0].empty());
    EXPECT_EQ(two[0], one[0]) << "the one who asked";
    EXPECT_EQ(two[1], one[1]) << "the one asked";
}

TEST_F(InvitationNodes, AFriendOnTheOtherNodeIsInvitedThereAndTheAnswerComesBack) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        const auto [one, two] = on_one_and_two([&](Place& p) {
            Dice dice, unused;
            dice.install(*p.hub_a);  // the inviter's node owns the match
            if (p.hub_a != p.hub_b) unused.install(*p.hub_b);
            dice.script();
            Accounts f(p);
            f.alice_p.send(1, 35, {param_text("Bob")});
            f.bob_p.expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == f.alice.id; },
                              "Alice's request");
            f.bob_p.send(1, 25, {param_u64(f.alice.id), param_byte(3)});
            f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 9) && m.u64(1) == f.bob.id; },
                                "Bob online and free");
            const auto ma = f.alice_p.seen.size(), mb = f.bob_p.seen.size();
            f.alice_p.send(1, 22, {param_u64(f.bob.id), param_text("dado")});
            const auto request = f.bob_p.expect(1, 22);
            EXPECT_EQ(request.u64(1), f.alice.id);
            EXPECT_EQ(request.text(2), "dado");
            const auto token = request.text(3);
            f.bob_p.send(
                1, 41,
                {param_u64(f.alice.id), param_text("dado"), param_bool(accept), param_text(token)});
            const auto answered = f.alice_p.expect(1, 6);
            EXPECT_EQ(answered.u64(1), f.bob.id);
            EXPECT_EQ(answered.byte(2), accept ? 1 : 0);
            if (accept) {
                f.alice_p.expect(2, 4);
                f.bob_p.expect(2, 4);
                play_scripted_match(f.alice_p, f.bob_p);
                EXPECT_FALSE(f.bob_p.sequence_broken);
            }
            // An invitation is answered once.
            f.bob_p.send(
                1, 41,
                {param_u64(f.alice.id), param_text("dado"), param_bool(accept), param_text(token)});
            told(f.bob_p);
            return Transcripts{transcript(f.alice_p, ma, false), transcript(f.bob_p, mb, false)};
        });
        if (accept) {
            ASSERT_GT(one[0].size(), 40u) << "the match";
        }
        EXPECT_EQ(two[0], one[0]) << "the inviter";
        EXPECT_EQ(two[1], one[1]) << "the friend";
        EXPECT_EQ(one[1].back(), "1,47 This invitation is no longer valid.");
    }
}

TEST_F(InvitationNodes, AFriendBusyOnTheOtherNodeOrSignedInNowhereIsAnsweredAsOnOneNode) {
    const auto [one, two] = on_one_and_two([](Place& p) {
        Accounts f(p);
        f.alice_p.send(1, 35, {param_text("Bob")});
        f.bob_p.expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == f.alice.id; },
                          "Alice's request");
        f.bob_p.send(1, 25, {param_u64(f.alice.id), param_byte(3)});
        f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 9) && m.u64(1) == f.bob.id; },
                            "Bob online and free");
        // Bob plays Carla, on his node.
        RawPeer carla(p.b);
        carla.open_session();
        carla.sign_in_guest("Carla");
        carla.wait_in_scatto();
        f.bob_p.send(1, 29);
        f.bob_p.expect(2, 4);
        f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 20) && m.u64(1) == f.bob.id; },
                            "Bob busy");
        std::vector<std::string> shown;
        f.alice_p.send(1, 22, {param_u64(f.bob.id), param_text("dado")});
        shown.push_back(told(f.alice_p));
        f.bob_p.send(1, 5);  // signs out, leaving his match
        f.alice_p.expect_if([&](const Msg& m) { return m.is(1, 12) && m.u64(1) == f.bob.id; },
                            "Bob offline");
        f.alice_p.send(1, 22, {param_u64(f.bob.id), param_text("dado")});
        shown.push_back(told(f.alice_p));
        const auto pushes = p.hub_a->pushes_for(f.bob.id);
        shown.push_back(std::to_string(pushes.size()) + " stored");
        if (!pushes.empty()) {
            EXPECT_NE(pushes[0].data_json.find("giocare_con"), std::string::npos)
                << pushes[0].data_json;
        }
        return shown;
    });
    EXPECT_EQ(two, one);
    EXPECT_EQ(one, (std::vector<std::string>{"Bob is playing a match now.",
                                             "Bob is not online: a notification has been sent.",
                                             "1 stored"}));
}

}  // namespace
}  // namespace pig::server::test
