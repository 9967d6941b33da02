// The bus between nodes: one behaviour table run against NatsBus (a real nats-server started
// here) and LocalBus; then what only the NATS connection does (losing the server, credentials);
// then the cluster's directory of nodes over both.
//
// Every side of a test has an io_context that the test thread runs, so handlers must arrive on
// the test thread and nothing races with the checks.
#include "server/bus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "nats_fixture.hpp"
#include "server/cluster.hpp"
#include "server/local_bus.hpp"
#include "server/nats_bus.hpp"
#include "test_wait.hpp"

namespace pig::server {
namespace {

using namespace std::chrono_literals;
using test::NatsServer;

enum class Kind { nats, local };

struct Side {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::vector<BusEvent> events;
    std::unique_ptr<Bus> bus;
    std::thread::id runner = std::this_thread::get_id();
    bool off_thread = false;  // a handler ran on another thread than the one running `io`

    bool has(BusEvent e) const { return std::count(events.begin(), events.end(), e) > 0; }
};

// What a subscription received, in order.
struct Inbox {
    std::vector<BusMessage> got;
    Bus::Handler into(Side& side) {
        return [this, &side](const BusMessage& m) {
            if (std::this_thread::get_id() != side.runner) side.off_thread = true;
            got.push_back(m);
        };
    }
    std::vector<std::string> data() const {
        std::vector<std::string> out;
        for (const auto& m : got) out.push_back(m.data);
        return out;
    }
    bool has_data(const std::string& d) const {
        return std::any_of(got.begin(), got.end(), [&](const auto& m) { return m.data == d; });
    }
};

// Subjects of one test start with their own prefix, so that a shared server keeps tests apart.
std::string fresh_prefix() {
    static int n = 0;
    return "t" + std::to_string(++n);
}

class Sides {
  public:
    explicit Sides(Kind kind, std::string url = {}) : kind_(kind), url_(std::move(url)) {}

    Side& add(const std::string& name = "side") {
        auto side = std::make_unique<Side>();
        Side* s = side.get();
        auto record = [s](BusEvent e) {
            if (std::this_thread::get_id() != s->runner) s->off_thread = true;
            s->events.push_back(e);
        };
        if (kind_ == Kind::nats) {
            NatsBusOptions o;
            o.url = url_;
            o.name = name;
            o.reconnect_min = 20ms;
            o.reconnect_max = 200ms;
            s->bus = std::make_unique<NatsBus>(o, s->io.get_executor(), record);
        } else {
            s->bus = std::make_unique<LocalBus>(network_, s->io.get_executor(), record);
        }
        sides_.push_back(std::move(side));
        return *s;
    }

    // Runs every side's handlers until `pred` holds.
    template <class Pred>
    bool until(Pred&& pred) {
        return pig::test::eventually([&] {
            for (auto& s : sides_) s->io.poll();
            return pred();
        });
    }

    bool connected(Side& s) {
        return until([&] { return s.has(BusEvent::connected); });
    }

    // The server knows the subscriptions made so far (NATS sends them on its own time).
    void settle(Side& s) { ASSERT_TRUE(s.bus->flush(10s)); }

  private:
    Kind kind_;
    std::string url_;
    LocalNetwork network_;
    std::vector<std::unique_ptr<Side>> sides_;
};

// ---- the behaviour both buses share

class BusBehaviour : public ::testing::TestWithParam<Kind> {
  protected:
    static void SetUpTestSuite() { server_ = std::make_unique<NatsServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    Sides sides{GetParam(), server_->url()};
    std::string p = fresh_prefix();
    static inline std::unique_ptr<NatsServer> server_;
};

TEST_P(BusBehaviour, APatternCoversWhatNatsWildcardsCover) {
    struct Case {
        std::string pattern;
        std::vector<std::string> covered;
    };
    const std::vector<std::string> subjects = {"a", "a.b", "a.c", "x.b", "a.b.c", "a.b.d", "a.x.c"};
    const std::vector<Case> cases = {
        {"a.b", {"a.b"}},
        {"a.*", {"a.b", "a.c"}},
        {"a.>", {"a.b", "a.c", "a.b.c", "a.b.d", "a.x.c"}},
        {"*.b", {"a.b", "x.b"}},
        {"a.*.c", {"a.b.c", "a.x.c"}},
        {"*", {"a"}},
        {">", subjects},
    };
    Side& pub = sides.add("pub");
    Side& sub = sides.add("sub");
    ASSERT_TRUE(sides.connected(pub) && sides.connected(sub));
    std::vector<Inbox> inboxes(cases.size());
    std::vector<Subscription> subs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        subs.push_back(sub.bus->subscribe(p + "." + cases[i].pattern, inboxes[i].into(sub)));
    }
    sides.settle(sub);
    for (const auto& s : subjects) ASSERT_TRUE(pub.bus->publish(p + "." + s, s));
    // A last message each pattern covers: once it is in, whatever else was coming is in too.
    for (const auto& c : cases) ASSERT_TRUE(pub.bus->publish(p + "." + c.covered.back(), "end"));
    ASSERT_TRUE(sides.until([&] {
        return std::all_of(inboxes.begin(), inboxes.end(),
                           [](const Inbox& in) { return in.has_data("end"); });
    }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto got = inboxes[i].data();
        got.erase(std::find(got.begin(), got.end(), "end"), got.end());
        EXPECT_EQ(got, cases[i].covered) << cases[i].pattern;
        EXPECT_EQ(inboxes[i].got.front().subject, p + "." + cases[i].covered.front());
    }
    EXPECT_FALSE(sub.off_thread);
}

TEST_P(BusBehaviour, OnePublishersOrderHoldsPerSubjectAndAcrossAWildcard) {
    Side& pub = sides.add("pub");
    Side& sub = sides.add("sub");
    ASSERT_TRUE(sides.connected(pub) && sides.connected(sub));
    Inbox one, both;
    auto s1 = sub.bus->subscribe(p + ".o.x", one.into(sub));
    auto s2 = sub.bus->subscribe(p + ".o.*", both.into(sub));
    sides.settle(sub);
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(pub.bus->publish(p + (i % 2 ? ".o.y" : ".o.x"), std::to_string(i)));
    }
    ASSERT_TRUE(
        sides.until([&] { return one.got.size() >= kCount / 2 && both.got.size() >= kCount; }));
    std::vector<std::string> evens, all;
    for (int i = 0; i < kCount; ++i) {
        all.push_back(std::to_string(i));
        if (i % 2 == 0) evens.push_back(std::to_string(i));
    }
    EXPECT_EQ(one.data(), evens);
    EXPECT_EQ(both.data(), all);
}

TEST_P(BusBehaviour, ASubscriptionThatGoesHearsNothingMoreEvenWhatWasAlreadyOnItsWay) {
    Side& pub = sides.add("pub");
    Side& sub = sides.add("sub");
    ASSERT_TRUE(sides.connected(pub) && sides.connected(sub));
    int after = 0;
    bool gone = false;
    int heard = 0;
    Subscription doomed = sub.bus->subscribe(p + ".u", [&](const BusMessage&) {
        ++heard;
        if (gone) ++after;
    });
    Inbox witness;
    // The witness drops the other subscription from inside its own handler, while messages for
    // both are still queued on the executor. The two are delivered independently, so it waits
    // until the doomed one has heard something, batch after batch if need be.
    Subscription w = sub.bus->subscribe(p + ".u", [&](const BusMessage& m) {
        witness.got.push_back(m);
        if (!gone && heard > 0 && witness.got.size() >= 100) {
            doomed.reset();
            gone = true;
        }
    });
    sides.settle(sub);
    constexpr int kBatch = 400;
    for (int round = 0; round < 20 && !gone; ++round) {
        for (int i = 0; i < kBatch; ++i) {
            ASSERT_TRUE(pub.bus->publish(p + ".u", std::to_string(i)));
        }
        const auto want = static_cast<std::size_t>((round + 1) * kBatch);
        ASSERT_TRUE(sides.until([&] { return witness.got.size() >= want; }));
    }
    EXPECT_TRUE(gone);
    EXPECT_GT(heard, 0);
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(doomed.active());

    // The same pattern can be taken again, and dropping a subscription on its own works too.
    Inbox again;
    {
        Subscription s = sub.bus->subscribe(p + ".u", again.into(sub));
        sides.settle(sub);
        ASSERT_TRUE(pub.bus->publish(p + ".u", "again"));
        ASSERT_TRUE(sides.until([&] { return again.has_data("again"); }));
    }
    sides.settle(sub);
    ASSERT_TRUE(pub.bus->publish(p + ".u", "late"));
    ASSERT_TRUE(sides.until([&] { return witness.has_data("late"); }));
    EXPECT_FALSE(again.has_data("late"));
}

TEST_P(BusBehaviour, InvalidSubjectsAreRefusedWithoutHarm) {
    Side& side = sides.add();
    ASSERT_TRUE(sides.connected(side));
    for (const std::string& bad : std::vector<std::string>{"", "a..b", ".a", "a.", "a b", "a.*",
                                                           "a.>", std::string(256, 'x')}) {
        EXPECT_FALSE(side.bus->publish(bad, "x")) << bad;
    }
    EXPECT_FALSE(side.bus->publish(p + ".ok", "x", "bad reply"));
    for (const char* bad : {"", "a.>.b", "a..b", "a*", ">x"}) {
        EXPECT_THROW((void)side.bus->subscribe(bad, [](const BusMessage&) {}),
                     std::invalid_argument)
            << bad;
    }
    EXPECT_TRUE(side.bus->publish(p + ".ok", "x"));
}

TEST_P(BusBehaviour, RepliesCarryTheirSubject) {
    Side& a = sides.add("a");
    Side& b = sides.add("b");
    ASSERT_TRUE(sides.connected(a) && sides.connected(b));
    Inbox answers;
    auto serve = b.bus->subscribe(
        p + ".ask", [&](const BusMessage& m) { b.bus->publish(m.reply, "re:" + m.data); });
    auto back = a.bus->subscribe(p + ".inbox.a", answers.into(a));
    sides.settle(a);
    sides.settle(b);
    ASSERT_TRUE(a.bus->publish(p + ".ask", "q", p + ".inbox.a"));
    ASSERT_TRUE(sides.until([&] { return !answers.got.empty(); }));
    EXPECT_EQ(answers.got[0].data, "re:q");
    EXPECT_TRUE(answers.got[0].reply.empty());
}

TEST_P(BusBehaviour, EachQuestionGetsItsOwnAnswerOnceEvenAnsweredOutOfOrder) {
    Side& a = sides.add("a");
    Side& b = sides.add("b");
    ASSERT_TRUE(sides.connected(a) && sides.connected(b));
    std::vector<BusMessage> asked;
    auto serve = b.bus->subscribe(p + ".ask", [&](const BusMessage& m) { asked.push_back(m); });
    Requester requests(*a.bus, p + ".inbox.a");
    sides.settle(a);
    sides.settle(b);
    std::map<std::string, std::vector<std::optional<std::string>>> answers;
    for (const std::string q : {"1", "2", "3"}) {
        requests.request(p + ".ask", q, 10min, [&answers, q](std::optional<std::string> answer) {
            answers[q].push_back(std::move(answer));
        });
    }
    EXPECT_TRUE(answers.empty());  // never from inside request()
    ASSERT_TRUE(sides.until([&] { return asked.size() == 3; }));
    for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
        ASSERT_TRUE(b.bus->publish(it->reply, "re:" + it->data));
        ASSERT_TRUE(b.bus->publish(it->reply, "twice:" + it->data));  // only the first counts
    }
    ASSERT_TRUE(sides.until([&] { return answers.size() == 3 && requests.open() == 0; }));
    b.bus->flush(10s);
    sides.until([&] { return true; });
    for (const std::string q : {"1", "2", "3"}) {
        EXPECT_EQ(answers[q], std::vector<std::optional<std::string>>{"re:" + q}) << q;
    }
}

TEST_P(BusBehaviour, AQuestionWithoutAnAnswerEndsWithNothing) {
    Side& a = sides.add("a");
    Side& b = sides.add("b");
    ASSERT_TRUE(sides.connected(a) && sides.connected(b));
    std::vector<BusMessage> asked;
    auto mute = b.bus->subscribe(p + ".mute", [&](const BusMessage& m) { asked.push_back(m); });
    Requester requests(*a.bus, p + ".inbox.a");
    sides.settle(a);
    sides.settle(b);
    struct Row {
        const char* name;
        std::string subject;
        std::chrono::milliseconds timeout;
    };
    // Nobody listening is told by the bus at once: the long timeout never comes into it.
    for (const Row& r :
         {Row{"timed out", p + ".mute", 50ms}, Row{"nobody listens", p + ".none", 10min},
          Row{"refused", "bad subject", 10min}}) {
        std::vector<std::optional<std::string>> got;
        requests.request(r.subject, "q", r.timeout,
                         [&got](std::optional<std::string> answer) { got.push_back(answer); });
        ASSERT_TRUE(sides.until([&] { return !got.empty(); })) << r.name;
        EXPECT_EQ(got, std::vector<std::optional<std::string>>{std::nullopt}) << r.name;
        EXPECT_EQ(requests.open(), 0u) << r.name;
    }
    // The answer that comes after the timeout finds nobody waiting.
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(b.bus->publish(asked[0].reply, "late"));
    b.bus->flush(10s);
    sides.until([&] { return true; });

    // A requester that goes with a question open calls nobody.
    bool called = false;
    {
        Requester short_lived(*a.bus, p + ".inbox.s");
        short_lived.request(p + ".mute", "q", 1ms,
                            [&](std::optional<std::string>) { called = true; });
    }
    ASSERT_TRUE(sides.until([&] { return asked.size() == 2; }));
    EXPECT_FALSE(called);
}

TEST_P(BusBehaviour, AClosedBusNeitherSendsNorCallsItsHandlers) {
    Side& pub = sides.add("pub");
    Side& closing = sides.add("closing");
    ASSERT_TRUE(sides.connected(pub) && sides.connected(closing));
    int heard_after_close = 0;
    bool closed = false;
    Inbox witness;
    auto s = closing.bus->subscribe(p + ".c", [&](const BusMessage&) {
        if (closed) ++heard_after_close;
    });
    auto w = pub.bus->subscribe(p + ".c", witness.into(pub));
    sides.settle(closing);
    sides.settle(pub);
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(pub.bus->publish(p + ".c", std::to_string(i)));
    // Runs only the publisher's side: what reached the closing side waits on its executor.
    ASSERT_TRUE(pig::test::eventually([&] {
        pub.io.poll();
        return witness.got.size() >= 50;
    }));
    closing.bus->close();
    closed = true;
    ASSERT_TRUE(pub.bus->publish(p + ".c", "after"));
    ASSERT_TRUE(sides.until([&] { return witness.has_data("after"); }));
    closing.io.poll();
    EXPECT_EQ(heard_after_close, 0);
    EXPECT_FALSE(closing.bus->publish(p + ".c", "x"));
    EXPECT_FALSE(closing.bus->connected());
    EXPECT_FALSE(closing.bus->flush(100ms));
    EXPECT_FALSE(closing.bus->subscribe(p + ".c", [](const BusMessage&) {}).active());
    EXPECT_EQ(closing.events, std::vector<BusEvent>{BusEvent::connected});
}

INSTANTIATE_TEST_SUITE_P(Buses, BusBehaviour, ::testing::Values(Kind::nats, Kind::local),
                         [](const auto& info) {
                             return info.param == Kind::nats ? std::string("Nats")
                                                             : std::string("Local");
                         });

TEST(BusSubjects, ValidityAndCoverage) {
    struct Row {
        const char* text;
        bool subject;
        bool pattern;
    };
    for (const auto& r : std::vector<Row>{{"a", true, true},
                                          {"pig.main.node.n-1", true, true},
                                          {"a.*", false, true},
                                          {"a.>", false, true},
                                          {">", false, true},
                                          {"a.>.b", false, false},
                                          {"a*", false, false},
                                          {"a..b", false, false},
                                          {"a.", false, false},
                                          {"", false, false},
                                          {"a\tb", false, false},
                                          {"caff\xc3\xa8", false, false}}) {
        EXPECT_EQ(valid_subject(r.text), r.subject) << r.text;
        EXPECT_EQ(valid_pattern(r.text), r.pattern) << r.text;
    }
    EXPECT_TRUE(subject_matches("a.>", "a.b.c"));
    EXPECT_FALSE(subject_matches("a.>", "a"));
    EXPECT_FALSE(subject_matches("a.*", "a"));
    EXPECT_FALSE(subject_matches("a.b", "a.bc"));
}

// ---- only the NATS connection

TEST(NatsBus, TheServerKilledAndRestartedIsLostThenBackAndSubscriptionsHoldAgain) {
    NatsServer server;
    Sides sides(Kind::nats, server.url());
    Side& a = sides.add("a");
    Side& b = sides.add("b");
    ASSERT_TRUE(sides.connected(a) && sides.connected(b));
    Inbox before, during;
    auto s1 = a.bus->subscribe("r.before", before.into(a));
    sides.settle(a);
    ASSERT_TRUE(b.bus->publish("r.before", "1"));
    ASSERT_TRUE(sides.until([&] { return before.got.size() == 1; }));

    server.kill();
    ASSERT_TRUE(sides.until([&] { return a.has(BusEvent::lost) && b.has(BusEvent::lost); }));
    EXPECT_FALSE(a.bus->connected());
    auto s2 = a.bus->subscribe("r.during", during.into(a));
    EXPECT_TRUE(s2.active());

    server.start();
    ASSERT_TRUE(sides.until([&] { return a.has(BusEvent::back) && b.has(BusEvent::back); }));
    EXPECT_TRUE(a.bus->connected());
    sides.settle(a);
    ASSERT_TRUE(b.bus->publish("r.before", "2"));
    ASSERT_TRUE(b.bus->publish("r.during", "3"));
    ASSERT_TRUE(sides.until([&] { return before.got.size() == 2 && during.got.size() == 1; }));
    EXPECT_EQ(before.got[1].data, "2");
    EXPECT_EQ(during.got[0].data, "3");
    const std::vector<BusEvent> seen{BusEvent::connected, BusEvent::lost, BusEvent::back};
    EXPECT_EQ(a.events, seen);
    EXPECT_EQ(b.events, seen);
    EXPECT_FALSE(a.off_thread || b.off_thread);
}

TEST(NatsBus, AServerThatComesUpLaterIsJoinedAndEarlierSubscriptionsHold) {
    NatsServer server(0, false);
    Sides sides(Kind::nats, server.url());
    Side& a = sides.add("a");
    Inbox got;
    auto s = a.bus->subscribe("late.x", got.into(a));
    EXPECT_FALSE(a.bus->connected());
    server.start();
    ASSERT_TRUE(sides.connected(a));
    Side& b = sides.add("b");
    ASSERT_TRUE(sides.connected(b));
    sides.settle(a);
    ASSERT_TRUE(b.bus->publish("late.x", "hi"));
    ASSERT_TRUE(sides.until([&] { return got.has_data("hi"); }));
    EXPECT_EQ(a.events, std::vector<BusEvent>{BusEvent::connected});
}

TEST(NatsBus, ASubscriptionThatOutlivesItsBusIsHarmless) {
    NatsServer server;
    asio::io_context io;
    Subscription kept;
    int heard = 0;
    {
        NatsBus bus({server.url(), "short"}, io.get_executor());
        kept = bus.subscribe("gone.x", [&](const BusMessage&) { ++heard; });
        ASSERT_TRUE(bus.flush(10s));
        ASSERT_TRUE(bus.publish("gone.x", "1"));
        ASSERT_TRUE(bus.flush(10s));
    }
    EXPECT_TRUE(kept.active());
    kept.reset();
    io.poll();
    EXPECT_EQ(heard, 0);
}

TEST(NatsBus, UrlsAreCheckedAndTheirCredentialsNeverShow) {
    struct Row {
        std::string url;
        std::string shown;
    };
    for (const auto& r : std::vector<Row>{
             {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
             {"nats://alice:s3cret@h:4222", "nats://***@h:4222"},
             {"nats://t0ken@h:4222", "nats://***@h:4222"},
             {"nats://a:p@h1:1,nats://b:q@h2:2", "nats://***@h1:1,nats://***@h2:2"},
             {"nats://a:p@w@h:1", "nats://***@h:1"},
             {"h:1", "h:1"},
         }) {
        EXPECT_EQ(redact_url(r.url), r.shown) << r.url;
    }

    asio::io_context io;
    for (const std::string bad : {"", "garbage", "http://u:s3cret@h:1", "nats://u:s3cret@",
                                  "nats://:4222", "nats://h:1,h:2", "nats://u:s3cret@h:notaport"}) {
        try {
            NatsBus bus({bad, "bad"}, io.get_executor());
            ADD_FAILURE() << "took " << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
    }

    // The whole life of a connection (up, lost, back, closed), logged with a password in its URL.
    std::vector<std::string> lines;
    std::mutex mutex;
    pig::log::set_log_capture([&](pig::log::LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    {
        NatsServer server;
        Sides sides(Kind::nats, "nats://alice:s3cret@127.0.0.1:" + std::to_string(server.port()));
        Side& a = sides.add("a");
        ASSERT_TRUE(sides.connected(a));
        server.kill();
        ASSERT_TRUE(sides.until([&] { return a.has(BusEvent::lost); }));
        server.start();
        ASSERT_TRUE(sides.until([&] { return a.has(BusEvent::back); }));
        a.bus->close();
    }
    pig::log::set_log_capture({});
    std::lock_guard lock(mutex);
    EXPECT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("nats://***@127.0.0.1:") != std::string::npos;
    }));
}

// ---- the cluster

class ClusterTest : public BusBehaviour {
  protected:
    struct Node {
        Side* side = nullptr;
        std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
        std::unique_ptr<Cluster> cluster;
        std::vector<std::string> log;  // "up:b", "down:b"
    };

    Node& node(const std::string& name, const std::string& incarnation = "") {
        auto n = std::make_unique<Node>();
        Node* raw = n.get();
        raw->side = &sides.add(name);
        ClusterOptions o;
        o.cluster = p;
        o.node = name;
        o.heartbeat_every = 1s;
        o.down_after = 5s;
        o.incarnation = incarnation.empty() ? name + "-1" : incarnation;
        raw->cluster = std::make_unique<Cluster>(*raw->side->bus, o, [raw] { return raw->now; });
        raw->cluster->on_node_up([raw](const std::string& n) { raw->log.push_back("up:" + n); });
        raw->cluster->on_node_down(
            [raw](const std::string& n) { raw->log.push_back("down:" + n); });
        EXPECT_TRUE(sides.connected(*raw->side));
        raw->cluster->start();
        EXPECT_TRUE(raw->side->bus->flush(10s));
        nodes_.push_back(std::move(n));
        return *raw;
    }

    void advance(std::chrono::seconds by) {
        for (auto& n : nodes_) n->now += by;
    }

    // The node stops without a goodbye, as a killed process does.
    static void kill(Node& n) { n.side->bus->close(); }

    static int count(const Node& n, const std::string& entry) {
        return static_cast<int>(std::count(n.log.begin(), n.log.end(), entry));
    }

    std::vector<std::unique_ptr<Node>> nodes_;
};

TEST_P(ClusterTest, NodesSeeEachOtherAndSumTheirCounts) {
    Node& a = node("a");
    Node& b = node("b");
    ASSERT_TRUE(sides.until([&] { return a.cluster->is_live("b") && b.cluster->is_live("a"); }));
    a.cluster->set_counts({3, 1});
    b.cluster->set_counts({4, 2});
    a.cluster->tick();
    b.cluster->tick();
    const PlayerCounts sum{7, 3};
    ASSERT_TRUE(
        sides.until([&] { return a.cluster->total() == sum && b.cluster->total() == sum; }));
    EXPECT_EQ(a.cluster->live_nodes(), std::vector<std::string>{"b"});
    EXPECT_EQ(a.log, std::vector<std::string>{"up:b"});
    EXPECT_EQ(b.log, std::vector<std::string>{"up:a"});
}

TEST_P(ClusterTest, ASilentNodeIsDownOnceAfterTheConfiguredTime) {
    Node& a = node("a");
    Node& b = node("b");
    Node& c = node("c");
    // Everyone knows everyone: no greeting is left to answer, so b's tick below is its last word.
    ASSERT_TRUE(sides.until([&] {
        return a.cluster->live_nodes().size() == 2 && b.cluster->live_nodes().size() == 2 &&
               c.cluster->live_nodes().size() == 2;
    }));
    b.cluster->set_counts({5, 0});
    b.cluster->tick();
    ASSERT_TRUE(sides.until([&] { return a.cluster->total().connected == 5; }));
    kill(b);

    // Four seconds of silence from b, while c keeps beating: nobody is down yet.
    advance(4s);
    c.cluster->set_counts({1, 0});
    c.cluster->tick();
    ASSERT_TRUE(sides.until([&] { return a.cluster->total().connected == 6; }));
    a.cluster->tick();
    EXPECT_TRUE(a.cluster->is_live("b"));

    advance(2s);
    a.cluster->tick();
    EXPECT_FALSE(a.cluster->is_live("b"));
    EXPECT_TRUE(a.cluster->is_live("c"));
    EXPECT_EQ(a.cluster->total(), (PlayerCounts{1, 0}));
    for (int i = 0; i < 3; ++i) {
        advance(10s);
        a.cluster->tick();
    }
    EXPECT_EQ(count(a, "down:b"), 1);
}

TEST_P(ClusterTest, AGoodbyeIsDownAtOnceAndOnlyOnce) {
    Node& a = node("a");
    Node& b = node("b");
    ASSERT_TRUE(sides.until([&] { return a.cluster->is_live("b"); }));
    b.cluster->goodbye();
    ASSERT_TRUE(sides.until([&] { return !a.cluster->is_live("b"); }));
    advance(30s);
    a.cluster->tick();
    b.cluster->tick();  // said goodbye: no heartbeat brings it back
    // A heartbeat of another node, sent over b's connection after whatever b's tick sent: once
    // a knows it, it has seen everything before it.
    ASSERT_TRUE(
        b.side->bus->publish(ClusterSubjects(p).node("z"), R"({"k":"hb","i":"1","c":[0,0]})"));
    ASSERT_TRUE(sides.until([&] { return a.cluster->is_live("z"); }));
    EXPECT_EQ(a.log, (std::vector<std::string>{"up:b", "down:b", "up:z"}));
}

TEST_P(ClusterTest, ANodeBackUnderItsNameIsFirstDownThenUp) {
    Node& a = node("a");
    Node& b = node("b", "first");
    ASSERT_TRUE(sides.until([&] { return a.cluster->is_live("b"); }));
    kill(b);
    Node& b2 = node("b", "second");
    ASSERT_TRUE(sides.until([&] { return a.log.size() == 3 && b2.cluster->is_live("a"); }));
    EXPECT_EQ(a.log, (std::vector<std::string>{"up:b", "down:b", "up:b"}));
    EXPECT_TRUE(a.cluster->is_live("b"));
}

TEST_P(ClusterTest, MessagesItCannotReadAreIgnored) {
    Node& a = node("a");
    Side& raw = sides.add("raw");
    ASSERT_TRUE(sides.connected(raw));
    const std::string x = ClusterSubjects(p).node("x");
    for (const char* junk : {"not json", "[]", R"({"k":"hb"})", R"({"k":"hb","i":"1"})",
                             R"({"k":"hb","i":"1","c":[-1,0]})", R"({"k":"hb","i":"1","c":"2"})",
                             R"({"k":"hb","i":1,"c":[1,1]})", R"({"k":"bye","i":"1"})"}) {
        ASSERT_TRUE(raw.bus->publish(x, junk));
    }
    ASSERT_TRUE(raw.bus->publish(ClusterSubjects(p).node("y"), R"({"k":"hb","i":"1","c":[2,0]})"));
    ASSERT_TRUE(sides.until([&] { return a.cluster->is_live("y"); }));
    EXPECT_FALSE(a.cluster->is_live("x"));
    EXPECT_EQ(a.log, std::vector<std::string>{"up:y"});
    EXPECT_EQ(a.cluster->total(), (PlayerCounts{2, 0}));
}

INSTANTIATE_TEST_SUITE_P(Buses, ClusterTest, ::testing::Values(Kind::nats, Kind::local),
                         [](const auto& info) {
                             return info.param == Kind::nats ? std::string("Nats")
                                                             : std::string("Local");
                         });

TEST(ClusterNames, OnlyOneSubjectTokenOfPlainCharacters) {
    for (const auto& [name, ok] :
         std::vector<std::pair<std::string, bool>>{{"node-1", true},
                                                   {"N_2", true},
                                                   {"", false},
                                                   {"a.b", false},
                                                   {"a*", false},
                                                   {"a b", false},
                                                   {std::string(64, 'n'), true},
                                                   {std::string(65, 'n'), false}}) {
        EXPECT_EQ(valid_name(name), ok) << name;
    }
    LocalNetwork net;
    asio::io_context io;
    LocalBus bus(net, io.get_executor());
    EXPECT_THROW(Cluster(bus, ClusterOptions{"main", "a.b", 1s, 5s, ""}), std::invalid_argument);
    EXPECT_THROW(Cluster(bus, ClusterOptions{"", "a", 1s, 5s, ""}), std::invalid_argument);
}

}  // namespace
}  // namespace pig::server
