// A match over two nodes while the bus loses or repeats messages, and while each node's other
// io thread is held up. Both nodes run in this process
// on one PostgreSQL and one nats-server started by the test; the cluster play's test hook drops
// or doubles chosen match messages (each distinct message once: what is sent again passes).
// Whatever is lost, the relayed player sees exactly what one node would have shown, once and
// in order, the match ends on both nodes and the players are free again:
//   - paired in the Scatto room: an event mid-match, the first events, the last ones (ranking,
//     outcome, end), the relayed player's roll, a request for a lost event lost too, the pairer's
//     word to start the match, every match message delivered twice (a command applied twice
//     would roll once more); a word to start that comes again after its match: no second match
//   - by an invitation code: the word that the match is coming lost, that and the first event
//     lost, every message twice (the code shown once)
//   - a create and an add lost on their way to a pairer that then goes: the next one answers
//   - a create, an add, the answer to either, every code message twice, while the pairer stays:
//     the request is sent again and answered once (codes and texts as on one node, one match);
//     a request that no answer ever comes for: the player is told so
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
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
void moves(RawPeer& seat0, RawPeer& seat1) {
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

// Paired in the Scatto room, seat 0 waiting first; `between` runs once it waits.
void play(RawPeer& seat0, RawPeer& seat1, const std::function<void()>& between = {}) {
    seat0.wait_in_scatto();
    if (between) between();
    seat1.expect_if([](const Msg& m) { return m.is(1, 3) && m.i32(1) == 1; }, "one waiting");
    seat1.send(1, 29);
    moves(seat0, seat1);
}

// Seat 0 creates a code and seat 1 adds it: seat 0's node owns the match.
void play_by_code(RawPeer& seat0, RawPeer& seat1) {
    seat0.send(1, 32, {param_text("CREATE:Tavolo")});
    seat0.expect(1, 46);
    seat1.send(1, 32, {param_text("ADD:tavolo")});
    moves(seat0, seat1);
}

// The same with the codes in the other direction: Bruno (node b) creates, Anna (node a, the
// pairer) adds, so the create and the pairer's join cross the bus and b owns the match.
void play_by_code_from_b(RawPeer& anna, RawPeer& bruno) {
    play_by_code(bruno, anna);
}

// The codes shown (1,46) and the texts (1,47), then the match.
std::vector<std::string> code_and_match(const std::vector<Msg>& seen) {
    std::vector<std::string> out;
    for (const auto& m : seen) {
        if (m.is(1, 46) || m.is(1, 47)) out.push_back(describe(m));
    }
    const auto match = match_messages(seen);
    out.insert(out.end(), match.begin(), match.end());
    return out;
}

// Waits until the last Scatto count a player was sent (received or still to come) is 0: counts
// go out on a change only, so the next match's first waiting player is counted again. Nothing
// to wait for when nobody entered the room.
void settle_nobody_waits(RawPeer& p) {
    const auto count = [](const Msg& m) { return m.is(1, 3); };
    const auto last = std::find_if(p.seen.rbegin(), p.seen.rend(), count);
    if (last == p.seen.rend() || last->i32(1) == 0) return;
    p.expect_if([](const Msg& m) { return m.is(1, 3) && m.i32(1) == 0; }, "nobody waiting");
}

// Sees the other one free again (1,9) or busy (1,20), among what came already or still to come.
void expect_presence(RawPeer& p, int code, std::uint64_t friend_id, const std::string& what) {
    const auto told = [&](const Msg& m) { return m.is(1, code) && m.u64(1) == friend_id; };
    if (std::none_of(p.seen.begin(), p.seen.end(), told)) p.expect_if(told, what);
}

void expect_free(RawPeer& p, std::uint64_t friend_id, const std::string& what) {
    expect_presence(p, 9, friend_id, what);
}

// Holds up one io thread of each hub, under its shard's lock, until released (or a minute,
// so that what waits for it fails instead of hanging).
class HoldUp {
  public:
    HoldUp(std::vector<Hub*> hubs, int shard) : state_(std::make_shared<State>()), wanted_(0) {
        for (auto* hub : hubs) {
            if (!hub->run_on_shard(shard, [state = state_] {
                    std::unique_lock l(state->mutex);
                    ++state->holding;
                    state->changed.notify_all();
                    state->gave_up =
                        !state->changed.wait_for(l, 60s, [&] { return state->released; });
                })) {
                continue;
            }
            ++wanted_;
        }
    }
    ~HoldUp() { release(); }
    // Every thread asked for is held up.
    bool holding() {
        std::unique_lock l(state_->mutex);
        return wanted_ > 0 &&
               state_->changed.wait_for(l, 30s, [&] { return state_->holding == wanted_; });
    }
    // False when a thread gave up waiting before.
    bool release() {
        const std::lock_guard l(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
        return !state_->gave_up;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
        bool gave_up = false;
    };
    std::shared_ptr<State> state_;
    int wanted_;
};

// Which match messages a row loses or doubles, and how many copies of those go out.
struct Row {
    const char* what;
    std::function<bool(const std::string& kind, const json& j)> targets;
    int copies;
};

bool event(const std::string& kind, const json& j, int group, int code) {
    return kind == "match.ev" && j.value("g", 0) == group && j.value("c", 0) == code;
}

bool ev_number(const std::string& kind, const json& j, std::uint64_t q) {
    return kind == "match.ev" && j.value("q", std::uint64_t{0}) == q;
}

bool code_request(const std::string& kind, const json& j, const char* what) {
    return kind == "code" && j.value("k", "") == what;
}

bool code_message(const std::string& kind) {
    return kind.rfind("code", 0) == 0;
}

using Script = void (*)(RawPeer&, RawPeer&);
using Seen = std::array<std::vector<std::string>, 2>;

// Anna on node a, Bruno on node b, friends (each sees the other free again once the other's
// node has ended a match).
struct RelayLoss : ::testing::Test {
    NatsServer nats;
    std::unique_ptr<ServerUnderTest> a, b;
    Dice dice, dice_b;
    std::unique_ptr<RawPeer> anna, bruno;
    std::uint64_t anna_id = 0, bruno_id = 0;

    // The script's match on one node, as the reference: what each seat saw.
    static Seen one_node(Script script) {
        ServerUnderTest alone;
        Dice d;
        d.install(alone.hub());
        d.script({6, 4});
        RawPeer p0(alone.port()), p1(alone.port());
        p0.open_session();
        sign_up(p0, "google:anna", "Anna");
        p1.open_session();
        sign_up(p1, "google:bruno", "Bruno");
        script(p0, p1);
        return {code_and_match(p0.seen), code_and_match(p1.seen)};
    }

    void SetUp() override {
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
        a = std::make_unique<ServerUnderTest>(node("a"));
        b = std::make_unique<ServerUnderTest>(node("b"));
        dice.install(a->hub());
        dice_b.install(b->hub());
        anna = std::make_unique<RawPeer>(a->port());
        bruno = std::make_unique<RawPeer>(b->port());
        anna->open_session();
        anna_id = sign_up(*anna, "google:anna", "Anna").id;
        bruno->open_session();
        bruno_id = sign_up(*bruno, "google:bruno", "Bruno").id;
        for (auto* p : {anna.get(), bruno.get()}) {
            p->expect_if([](const Msg& m) { return m.is(1, 2) && m.i32(1) == 2; }, "both nodes");
        }
        anna->send(1, 35, {param_text("Bruno")});
        bruno->expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == anna_id; },
                         "Anna's request");
        bruno->send(1, 25, {net::param_u64(anna_id), param_byte(3)});
        anna->expect_if([&](const Msg& m) { return m.is(1, 11) && m.u64(1) == bruno_id; },
                        "Bruno online for Anna");
        // Read now the free that follows, or a check that Bruno is free again after a match
        // could take this one for it while his node has not yet ended the match.
        anna->expect_if([&](const Msg& m) { return m.is(1, 9) && m.u64(1) == bruno_id; },
                        "Bruno free for Anna");
    }

    // The hooks refer to the test's rows.
    void TearDown() override {
        for (auto* node : {a.get(), b.get()}) {
            if (node) node->hub().set_cluster_test_hook({});
        }
    }

    // The script's creator's node owns each match; both end it and are free again before the
    // next row.
    void matches_as_on_one_node(Script script, const Seen& reference,
                                const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            struct Hits {
                std::mutex mutex;
                std::set<std::string> hit;
            };
            auto seen = std::make_shared<Hits>();
            const auto hook = [seen, &row](const std::string&, const std::string& kind,
                                           const std::string& data) {
                const auto j = json::parse(data, nullptr, false);
                if (j.is_discarded() || !row.targets(kind, j)) return 1;
                const std::lock_guard l(seen->mutex);
                return seen->hit.insert(kind + data).second ? row.copies : 1;
            };
            ASSERT_TRUE(a->hub().set_cluster_test_hook(hook));
            ASSERT_TRUE(b->hub().set_cluster_test_hook(hook));
            dice.script({6, 4});
            dice_b.script({6, 4});
            anna->seen.clear();
            bruno->seen.clear();
            script(*anna, *bruno);
            expect_as_on_one_node(reference);
            {
                const std::lock_guard l(seen->mutex);
                EXPECT_FALSE(seen->hit.empty()) << "the row hit no message";
            }
        }
    }

    // Anna creates a code and Bruno adds it (node a owns the match, the dice as in moves()):
    // both have had the first turn's 2,4.
    void start_by_code() {
        dice.script({6, 4});
        dice_b.script({6, 4});
        anna->send(1, 32, {param_text("CREATE:Tavolo")});
        anna->expect(1, 46);
        bruno->send(1, 32, {param_text("ADD:tavolo")});
        anna->expect(2, 4);
        bruno->expect(2, 4);
    }

    // Anna's second turn, which wins it: sixteen 6s and a hold.
    void finish_match() {
        for (int i = 0; i < 16; ++i) {
            anna->send(2, 2);
            anna->expect(2, 6);
        }
        anna->send(2, 1);
        EXPECT_EQ(anna->expect(2, 14).byte(1), 1) << "vinto";
        EXPECT_EQ(bruno->expect(2, 14).byte(1), 2) << "perso";
    }

    // The node drops the player's connection; the player comes back on a new one, which the
    // node reads on its other io thread (connections go to the threads in turn).
    void reconnect(std::unique_ptr<RawPeer>& player, ServerUnderTest& node, std::uint64_t account) {
        ASSERT_EQ(node.hub().shard_of(account), 0);
        ASSERT_TRUE(node.hub().drop_connection(player->id));
        auto back = std::make_unique<RawPeer>(node.port());
        back->next_in = player->next_in;
        back->next_out = player->next_out;
        back->seen = player->seen;
        ASSERT_TRUE(back->resume(player->id));
        player = std::move(back);
        ASSERT_EQ(node.hub().shard_of(account), 1);
    }

    // `resumed`: the players came back on new connections, which are sent again what they had
    // not acknowledged (taken once, the rest skipped by number).
    void expect_as_on_one_node(const Seen& reference, bool resumed = false) {
        EXPECT_EQ(code_and_match(bruno->seen), reference[1]) << "the relayed player";
        EXPECT_EQ(code_and_match(anna->seen), reference[0]) << "the owner's player";
        for (const auto* p : {anna.get(), bruno.get()}) {
            EXPECT_FALSE(p->sequence_broken);
            if (!resumed) {
                EXPECT_EQ(p->duplicates, 0u);
            }
        }
        expect_free(*anna, bruno_id, "Bruno free: his node ended the match");
        expect_free(*bruno, anna_id, "Anna free");
        settle_nobody_waits(*anna);
        settle_nobody_waits(*bruno);
    }
};

TEST_F(RelayLoss, PairedInTheScattoRoomTheRelayedPlayerSeesEveryEventOnceInOrder) {
    const auto reference = one_node([](RawPeer& p0, RawPeer& p1) { play(p0, p1); });
    ASSERT_GT(reference[1].size(), 40u);
    const std::vector<Row> rows = {
        {"an event mid-match lost", [](auto& k, auto& j) { return ev_number(k, j, 12); }, 0},
        {"the first events lost",
         [](auto& k, auto& j) { return ev_number(k, j, 1) || ev_number(k, j, 2); }, 0},
        {"the ranking, the outcome and the end lost",
         [](auto& k, auto& j) {
             return event(k, j, 2, 11) || event(k, j, 2, 14) ||
                    (k == "match.ev" && j.contains("end"));
         },
         0},
        {"the relayed player's roll lost",
         [](auto& k, auto& j) { return k == "match.cmd" && j.value("c", "") == "roll"; }, 0},
        {"an event and the request for it lost",
         [](auto& k, auto& j) { return ev_number(k, j, 12) || k == "match.resend"; }, 0},
        {"the pairer's word to start lost", [](auto& k, auto&) { return k == "match.start"; }, 0},
        {"every match message twice", [](auto& k, auto&) { return k.rfind("match.", 0) == 0; }, 2},
    };
    matches_as_on_one_node([](RawPeer& p0, RawPeer& p1) { play(p0, p1); }, reference, rows);

    // The pairer's word for a match that ended comes again while Anna waits for the next one:
    // it was taken once, so it starts nothing, and Anna is paired with Bruno as usual.
    SCOPED_TRACE("a word to start taken already");
    auto words = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    ASSERT_TRUE(a->hub().set_cluster_test_hook(
        [words](const std::string&, const std::string& kind, const std::string& data) {
            const std::lock_guard l(words->first);
            if (kind == "match.start") words->second.push_back(data);
            return 1;
        }));
    dice.script({6, 4});
    anna->seen.clear();
    bruno->seen.clear();
    play(*anna, *bruno);
    expect_as_on_one_node(reference);
    std::vector<std::string> taken;
    {
        const std::lock_guard l(words->first);
        taken = words->second;
    }
    ASSERT_EQ(taken.size(), 1u);
    dice.script({6, 4});
    anna->seen.clear();
    bruno->seen.clear();
    play(*anna, *bruno, [&] {
        ASSERT_EQ(a->hub().stats().scatto, 1u);
        a->hub().cluster_message("match.start", taken.front());
        EXPECT_EQ(a->hub().stats().scatto, 1u) << "Anna still waits: no match started";
    });
    expect_as_on_one_node(reference);
}

TEST_F(RelayLoss, ByAnInvitationCodeTheRelayedPlayerSeesTheCodeAndTheMatchAsOnOneNode) {
    const auto reference = one_node(play_by_code);
    ASSERT_GT(reference[1].size(), 40u);
    ASSERT_EQ(reference[1].front().rfind("1,46", 0), 0u) << "the code first";
    const std::vector<Row> rows = {
        {"the word that the match comes lost", [](auto& k, auto&) { return k == "match.expect"; },
         0},
        {"that word and the first event lost",
         [](auto& k, auto& j) { return k == "match.expect" || ev_number(k, j, 1); }, 0},
        {"every message twice", [](auto& k, auto&) { return k.rfind("match.", 0) == 0; }, 2},
        {"the add lost once", [](auto& k, auto& j) { return code_request(k, j, "add"); }, 0},
        {"every code message twice", [](auto& k, auto&) { return code_message(k); }, 2},
    };
    matches_as_on_one_node(play_by_code, reference, rows);
}

// Bruno's create and the pairer's join for Anna's add cross the bus (a pairs): each lost once,
// or every code message twice, the invitation is played through once, as on one node.
TEST_F(RelayLoss, CodeRequestsAndTheirAnswersLostOnceAreSentAgainAndTakenOnce) {
    const auto reference = one_node(play_by_code_from_b);
    ASSERT_GT(reference[0].size(), 40u);
    ASSERT_EQ(reference[0].front().rfind("1,46", 0), 0u) << "the code first";
    const std::vector<Row> rows = {
        {"the create lost once", [](auto& k, auto& j) { return code_request(k, j, "create"); }, 0},
        {"the answer to the create lost once", [](auto& k, auto&) { return k == "code.ans"; }, 0},
        {"the join for the add lost once", [](auto& k, auto&) { return k == "code.join"; }, 0},
        {"every code message twice", [](auto& k, auto&) { return code_message(k); }, 2},
    };
    matches_as_on_one_node(play_by_code_from_b, reference, rows);
}

// A create and an add sent to the pairer are lost, and the pairer goes: the next pairer (b
// itself) is asked again and answers both as one node would.
TEST_F(RelayLoss, CodeRequestsLostWithTheirPairerAreAskedOfTheNextOne) {
    RawPeer carla(b->port());
    carla.open_session();
    sign_up(carla, "google:carla", "Carla");
    struct Dropped {
        std::mutex mutex;
        std::condition_variable cv;
        int count = 0;
    };
    auto dropped = std::make_shared<Dropped>();
    ASSERT_TRUE(b->hub().set_cluster_test_hook(
        [dropped](const std::string& node, const std::string& kind, const std::string&) {
            if (node != "a" || kind != "code") return 1;
            const std::lock_guard l(dropped->mutex);
            ++dropped->count;
            dropped->cv.notify_all();
            return 0;
        }));
    bruno->send(1, 32, {param_text("CREATE:Resta")});
    carla.send(1, 32, {param_text("ADD:Altro")});
    {
        std::unique_lock l(dropped->mutex);
        ASSERT_TRUE(dropped->cv.wait_for(l, std::chrono::seconds(60), [&] {
            return dropped->count >= 2;
        })) << "both requests went to a";
    }
    a.reset();  // its goodbye: b pairs from now on
    EXPECT_EQ(bruno->expect(1, 46).text(1), "Resta");
    EXPECT_EQ(carla.expect(1, 47).text(1), "No invitation is waiting with the code Altro.");
}

// The pairer hears none of b's code requests: each is sent again a few times, then its player
// is told that no answer came, and the pairer is sent nothing more. A create asked later is
// answered as usual.
TEST_F(RelayLoss, ACodeRequestThatIsNeverAnsweredEndsWithAText) {
    RawPeer carla(b->port());
    carla.open_session();
    sign_up(carla, "google:carla", "Carla");
    auto dropped = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    ASSERT_TRUE(b->hub().set_cluster_test_hook(
        [dropped](const std::string& node, const std::string& kind, const std::string& data) {
            if (node != "a" || kind != "code") return 1;
            const std::lock_guard l(dropped->first);
            dropped->second.push_back(data);
            return 0;
        }));
    bruno->send(1, 32, {param_text("CREATE:Resta")});
    carla.send(1, 32, {param_text("ADD:Altro")});
    const std::string no_answer = "No answer came for this invitation code: try again.";
    EXPECT_EQ(bruno->expect(1, 47).text(1), no_answer);
    EXPECT_EQ(carla.expect(1, 47).text(1), no_answer);
    ASSERT_TRUE(b->hub().set_cluster_test_hook({}));
    {
        const std::lock_guard l(dropped->first);
        std::map<std::string, int> requests;  // by kind of request: each copy alike
        for (const auto& d : dropped->second) {
            const auto j = json::parse(d);
            const auto k = j.at("k").get<std::string>();
            if (k != "free") ++requests[d];
        }
        ASSERT_EQ(requests.size(), 2u) << "one create and one add, each sent alike";
        for (const auto& [data, times] : requests) {
            EXPECT_EQ(times, 1 + ClusterPlay::kTries) << data;
        }
    }
    bruno->send(1, 32, {param_text("CREATE:Resta")});
    EXPECT_EQ(bruno->expect(1, 46).text(1), "Resta");
}

// The other io thread of each node held up mid-match: the match goes on, its words on the bus
// taken by the thread that plays it on either node, the relayed player's roll and hold too;
// neither node waits for every lock. The bus and the timers run on each node's first thread,
// where the match's sessions are.
TEST_F(RelayLoss, AMatchAcrossNodesGoesOnWhileEachNodesOtherThreadIsHeldUp) {
    start_by_code();
    // The news of the match has been taken on both nodes before anything is held up.
    expect_presence(*anna, 20, bruno_id, "Bruno busy");
    expect_presence(*bruno, 20, anna_id, "Anna busy");
    ASSERT_EQ(a->hub().shard_of(anna_id), 0);
    ASSERT_EQ(b->hub().shard_of(bruno_id), 0);

    HoldUp hold({&a->hub(), &b->hub()}, 1);
    ASSERT_TRUE(hold.holding());
    anna->send(2, 2);
    anna->expect(2, 6);
    anna->send(2, 1);
    anna->expect(2, 9);
    bruno->expect(2, 9);
    bruno->send(2, 2);
    EXPECT_EQ(bruno->expect(2, 6).byte(1), 4) << "Bruno's roll crossed the bus";
    bruno->send(2, 1);
    bruno->expect(2, 9);
    anna->expect(2, 9);
    EXPECT_TRUE(hold.release()) << "the match waited for the held-up threads";
    finish_match();
    expect_free(*anna, bruno_id, "Bruno free: his node ended the match");
    expect_free(*bruno, anna_id, "Anna free");
}

// News of a friend on the other node reach a player while that node's other io thread is held
// up: presence takes no other thread's lock.
TEST_F(RelayLoss, AFriendsPresenceFromTheOtherNodeComesWhileTheOtherThreadIsHeldUp) {
    ASSERT_EQ(a->hub().shard_of(anna_id), 0);
    HoldUp hold({&a->hub()}, 1);
    ASSERT_TRUE(hold.holding());
    bruno->send(1, 5);  // signs out
    anna->expect_if([&](const Msg& m) { return m.is(1, 12) && m.u64(1) == bruno_id; },
                    "Bruno offline");
    EXPECT_TRUE(hold.release()) << "the news waited for the held-up thread";
}

// Both players come back mid-match on their node's other io thread: the owner's match and the
// relayed one stay with the thread they began on, which sends to the session through its new
// thread and takes its rolls and holds from there. Each sees what one node would have shown.
TEST_F(RelayLoss, PlayersWhoComeBackOnTheOtherThreadMidMatchPlayOnAsOnOneNode) {
    const auto reference = one_node(play_by_code);
    start_by_code();
    anna->send(2, 2);
    anna->expect(2, 6);
    ASSERT_NO_FATAL_FAILURE(reconnect(anna, *a, anna_id));
    anna->send(2, 1);
    anna->expect(2, 9);
    bruno->expect(2, 9);
    ASSERT_NO_FATAL_FAILURE(reconnect(bruno, *b, bruno_id));
    bruno->send(2, 2);
    bruno->expect(2, 6);
    bruno->send(2, 1);
    bruno->expect(2, 9);
    anna->expect(2, 9);
    finish_match();
    expect_as_on_one_node(reference, true);
}

}  // namespace
}  // namespace pig::server::test
