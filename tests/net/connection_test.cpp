// The persistent connection against a real loopback peer: session request and grant, numbering
// from 0, acknowledgements of every fifth message, the wrap after 1,000,000, out-of-sequence
// messages, the resend list and its trimming, a resumed connection, a session reset, closing,
// broken and stalled frames, the check intervals (on an injected clock), connections that fail
// before the session is granted, and names that do not resolve (an injected resolver).
#include "net/connection.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "log/log.hpp"
#include "loopback_peer.hpp"
#include "net/params.hpp"

namespace pig::net {
namespace {

using namespace std::chrono_literals;
using TieniConnessione::Connessione;
using TieniConnessione::NumeroMessaggio;

class TestConnection : public Connessione {
  public:
    using Connessione::Connessione;
    ~TestConnection() override { ferma(); }

    struct Received {
        Bytes cmd;
        Parametri params;
    };
    std::vector<Received> received;
    std::atomic<int> in_corso{0}, resets{0}, sign_ins{0}, logouts{0}, sign_lowered{0};
    std::function<void()> on_sign_in;
    std::function<void()> on_thread_in_corso;  // runs on the connect thread

    void DatoRicevuto(const Bytes& cmd, const Parametri& data) override {
        received.push_back({cmd, data});
    }
    void connessione_in_corso() override {
        ++in_corso;
        if (std::this_thread::get_id() != main_ && on_thread_in_corso) on_thread_in_corso();
    }
    void connssione_effettuata() override {}
    void reseted() override { ++resets; }
    std::string GetExtId() override { return {}; }
    void Loop() override {}
    void analizza(const Bytes&, const Parametri&) override {}

  protected:
    void riconnettiti_identita() override {
        ++sign_ins;
        if (on_sign_in) on_sign_in();
    }
    void logout_identita() override { ++logouts; }
    void abbassa_cartello_connessione() override { ++sign_lowered; }

  private:
    std::thread::id main_ = std::this_thread::get_id();
};

ConnectionSettings fast_settings() {
    ConnectionSettings s;
    s.check_interval_s = 0.02f;
    s.first_interval_step_s = 0.02f;
    s.first_interval_max_s = 0.08f;
    s.connect_timeout = 1000ms;
    s.frame_timeout = 300ms;
    s.close_pause = 1ms;
    return s;
}

Bytes cmd(Byte g, Byte c) {
    return Bytes{g, c};
}

// Holds the connect thread at a chosen point until the test opens it; opens at the end of the
// test in any case, so a failing test never leaves the thread waiting.
class Gate {
  public:
    ~Gate() { open(); }
    void wait() { opened_.wait(); }
    void open() {
        std::lock_guard l(m_);
        if (!is_open_) promise_.set_value();
        is_open_ = true;
    }

  private:
    std::mutex m_;
    bool is_open_ = false;
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
};

class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Connessione::reset_class_state();
        log::log_quiet();
        conn = std::make_unique<TestConnection>("127.0.0.1", peer.port(), fast_settings());
    }
    void TearDown() override { conn.reset(); }

    // Runs frames until `p` holds (accepting connections on the way); false after 3 s.
    bool pump(const std::function<bool()>& p) {
        for (int i = 0; i < 3000; ++i) {
            conn->Update();
            peer.try_accept();
            if (p()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            conn->Update();
            std::this_thread::sleep_for(1ms);
        }
    }
    // The next frame the client writes, running the client meanwhile.
    std::optional<Frame> next_frame() {
        std::optional<Frame> f;
        std::atomic<bool> got{false};
        std::thread reader([&] {
            f = peer.read_frame(2s);
            got = true;
        });
        for (int i = 0; i < 2500 && !got; ++i) {
            conn->Update();
            std::this_thread::sleep_for(1ms);
        }
        reader.join();
        return f;
    }

    Frame data(std::uint32_t n, Bytes c, std::vector<Bytes> params = {}) {
        return Frame(encode_data_message(n, c, params));
    }
    // Up to a granted session with id "s1".
    void establish() {
        ASSERT_TRUE(pump([&] { return peer.connected(); }));
        auto first = next_frame();
        ASSERT_TRUE(first);
        EXPECT_EQ(to_hex(encode_frame(*first)), "01 00 00 00 01 FF");
        peer.send(frame_session_granted("s1"));
        ASSERT_TRUE(pump([&] { return Connessione::pronto_a_inviare.load(); }));
        frames(2);
    }
    // The client's next frame is a session resume, and the server grants it.
    void resume_is_granted() {
        auto resume = next_frame();
        ASSERT_TRUE(resume);
        EXPECT_EQ(resume->dato[0], kind::session_resume);
        peer.send(frame_session_granted("s1"));
        ASSERT_TRUE(
            pump([&] { return Connessione::pronto_a_inviare.load() && !conn->tentando(); }));
    }
    std::uint32_t number_of(const Frame& f) {
        Payload p = parse_client_payload(f.dato);
        EXPECT_EQ(p.kind, kind::data);
        return p.message.number;
    }
    std::vector<std::uint32_t> acks_within(std::chrono::milliseconds t) {
        std::vector<std::uint32_t> acks;
        auto until = std::chrono::steady_clock::now() + t;
        while (std::chrono::steady_clock::now() < until) {
            auto f = peer.read_frame(30ms);
            if (!f) {
                frames(2);
                continue;
            }
            Payload p = parse_client_payload(f->dato);
            EXPECT_EQ(p.kind, kind::ack) << to_hex(f->dato);
            EXPECT_EQ(to_hex(encode_frame(*f)), to_hex(encode_frame(frame_client_ack(p.ack))));
            acks.push_back(p.ack);
        }
        return acks;
    }

    testing::LoopbackPeer peer;
    std::unique_ptr<TestConnection> conn;
};

TEST_F(ConnectionTest, FirstGrantResetsSignsInAndLowersTheSign) {
    establish();
    EXPECT_EQ(conn->str_numero_connessione(), "s1");
    EXPECT_EQ(conn->resets, 1);  // the stored id was empty
    EXPECT_EQ(conn->sign_ins, 1);
    EXPECT_GE(conn->sign_lowered, 1);
    EXPECT_GE(conn->in_corso, 2);  // once by the main thread, once by the connect thread
    EXPECT_FALSE(conn->nuovaConnessione());
    EXPECT_FALSE(conn->appenaConnesso());
    EXPECT_FALSE(conn->tentando());
}

TEST_F(ConnectionTest, SentMessagesAreNumberedFromZero) {
    establish();
    for (int i = 0; i < 3; ++i) conn->Invia(cmd(1, 29));
    for (std::uint32_t want = 0; want < 3; ++want) {
        auto f = next_frame();
        ASSERT_TRUE(f);
        EXPECT_EQ(number_of(*f), want);
        EXPECT_EQ(parse_client_payload(f->dato).message.command, cmd(1, 29));
    }
    EXPECT_EQ(Connessione::mex_inviato().numero, 3u);
    EXPECT_EQ(conn->resend_list().size(), 3u);
}

TEST_F(ConnectionTest, EveryFifthServerMessageIsAcknowledgedAndNoneBetween) {
    establish();
    for (std::uint32_t n = 0; n < 12; ++n) peer.send(data(n, cmd(2, 6), {Bytes{4, 1}}));
    EXPECT_EQ(acks_within(400ms), (std::vector<std::uint32_t>{0, 5, 10}));
    ASSERT_EQ(conn->received.size(), 12u);
    EXPECT_EQ(conn->received[0].cmd, cmd(2, 6));
    EXPECT_EQ(conn->received[0].params.size(), 2u);
    EXPECT_EQ(Connessione::mex_ricevuto().numero, 12u);
}

TEST_F(ConnectionTest, OutOfSequenceMessagesAreDroppedWithoutReply) {
    establish();
    peer.send(data(0, cmd(2, 3)));
    peer.send(data(2, cmd(2, 4)));  // 1 is expected
    peer.send(data(1, cmd(2, 5)));
    peer.send(data(5, cmd(2, 6)));  // 2 is expected: a multiple of 5, still no reply
    EXPECT_EQ(acks_within(300ms), std::vector<std::uint32_t>{0});
    ASSERT_EQ(conn->received.size(), 2u);
    EXPECT_EQ(conn->received[1].cmd, cmd(2, 5));
    EXPECT_EQ(Connessione::mex_ricevuto().numero, 2u);
}

TEST_F(ConnectionTest, WrapAfterOneMillionBothWays) {
    establish();
    NumeroMessaggio in, out;
    in.numero = 1'000'000;
    out.numero = 1'000'000;
    Connessione::set_class_counters(out, in);

    peer.send(data(1'000'000, cmd(2, 9)));
    peer.send(data(1, cmd(2, 9)));
    EXPECT_EQ(acks_within(300ms), (std::vector<std::uint32_t>{1'000'000, 1'000'000}));
    EXPECT_EQ(conn->received.size(), 2u);
    EXPECT_EQ(Connessione::mex_ricevuto().numero, 2u);

    conn->Invia(cmd(2, 2));
    conn->Invia(cmd(2, 1));
    auto a = next_frame();
    auto b = next_frame();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(number_of(*a), 1'000'000u);
    EXPECT_EQ(number_of(*b), 1u);
}

TEST_F(ConnectionTest, ServerAcknowledgementTrimsTheResendList) {
    establish();
    for (int i = 0; i < 6; ++i) conn->Invia(cmd(1, 29));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(next_frame());
    peer.send(frame_server_ack(4));
    ASSERT_TRUE(pump([&] { return conn->resend_list().size() == 2; }));
    auto left = conn->resend_list();
    EXPECT_EQ(left[0].numero, 4u);
    EXPECT_EQ(left[1].numero, 5u);
    EXPECT_EQ(number_of(left[0].dato), 4u);
}

TEST_F(ConnectionTest, DroppedConnectionIsResumedAndUnacknowledgedMessagesSentAgain) {
    establish();
    for (int i = 0; i < 3; ++i) conn->Invia(cmd(1, 31), std::vector<Bytes>{param_u64(15)});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(next_frame());
    peer.send(frame_server_ack(1));
    ASSERT_TRUE(pump([&] { return conn->resend_list().size() == 2; }));

    std::vector<ConnectionEvent> events;
    std::mutex m;
    conn->set_observer({[&](ConnectionEvent e, std::string_view) {
                            std::lock_guard l(m);
                            events.push_back(e);
                        },
                        {}});
    peer.drop();  // the client has nothing to write: the check must find it
    ASSERT_TRUE(pump([&] { return peer.accepted() == 2; }));
    auto resume = next_frame();
    ASSERT_TRUE(resume);
    EXPECT_EQ(to_hex(encode_frame(*resume)), "0A 00 00 00 02 04 00 00 00 73 00 31 00 FF FF");
    EXPECT_FALSE(Connessione::pronto_a_inviare.load());

    peer.send(frame_session_granted("s1"));
    auto again1 = next_frame();
    auto again2 = next_frame();
    ASSERT_TRUE(again1 && again2);
    EXPECT_EQ(number_of(*again1), 1u);
    EXPECT_EQ(number_of(*again2), 2u);
    EXPECT_EQ(conn->resets, 1);    // same id: no reset
    EXPECT_EQ(conn->sign_ins, 1);  // a resume does not sign in again
    std::lock_guard l(m);
    EXPECT_NE(std::find(events.begin(), events.end(), ConnectionEvent::connection_lost),
              events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), ConnectionEvent::session_resumed),
              events.end());
}

TEST_F(ConnectionTest, NewSessionSendsTheSignInCommandsTwiceWithTheSameNumbers) {
    conn->on_sign_in = [&] {
        conn->Invia(cmd(1, 33), std::vector<Bytes>{param_text("ITALIANO")});
        conn->Invia(cmd(1, 31), std::vector<Bytes>{param_u64(15)});
    };
    establish();
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < 4; ++i) {
        auto f = next_frame();
        ASSERT_TRUE(f);
        numbers.push_back(number_of(*f));
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 0, 1}));
}

struct ResetCase {
    const char* name;
    Frame frame;
};

TEST_F(ConnectionTest, SessionResetClearsEverythingAndTheNextGrantIsNew) {
    const ResetCase cases[] = {{"kind 3", frame_session_reset()}, {"kind 5", Frame(Bytes{5})}};
    establish();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conn->Invia(cmd(1, 29));
        ASSERT_TRUE(next_frame());
        peer.send(data(Connessione::mex_ricevuto().numero, cmd(2, 3)));
        auto ack = next_frame();  // message 0 is acknowledged
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->dato, frame_client_ack(0).dato);
        int resets = conn->resets;
        peer.send(c.frame);
        ASSERT_TRUE(pump([&] { return conn->resets == resets + 1; }));
        EXPECT_EQ(conn->str_numero_connessione(), "");
        EXPECT_TRUE(conn->nuovaConnessione());
        EXPECT_EQ(Connessione::mex_inviato().numero, 0u);
        EXPECT_EQ(Connessione::mex_ricevuto().numero, 0u);
        EXPECT_TRUE(conn->resend_list().empty());

        peer.send(frame_session_granted("s2"));
        ASSERT_TRUE(pump([&] { return conn->str_numero_connessione() == "s2"; }));
        EXPECT_EQ(conn->resets, resets + 2);  // the grant's id differs from the empty one
        conn->Invia(cmd(1, 29));
        auto f = next_frame();
        ASSERT_TRUE(f);
        EXPECT_EQ(number_of(*f), 0u);
        peer.send(frame_server_ack(1));
        frames(3);
    }
}

TEST_F(ConnectionTest, ClosingWritesTheClosingFrameAndAsksForANewSession) {
    establish();
    conn->ChiudiConnessione(true);
    auto closing = peer.read_frame(1s);
    ASSERT_TRUE(closing);
    EXPECT_EQ(to_hex(encode_frame(*closing)), "01 00 00 00 05 FF");
    EXPECT_TRUE(peer.sees_end_of_stream());
    EXPECT_EQ(conn->logouts, 1);
    EXPECT_EQ(conn->resets, 2);
    EXPECT_EQ(conn->str_numero_connessione(), "");
    ASSERT_TRUE(pump([&] { return peer.accepted() == 2; }));
    auto request = next_frame();
    ASSERT_TRUE(request);
    EXPECT_EQ(to_hex(encode_frame(*request)), "01 00 00 00 01 FF");
}

TEST_F(ConnectionTest, ClosingWritesTheRequestsQueuedBeforeItThenTheClosingFrame) {
    establish();
    conn->Invia(cmd(1, 5));
    conn->Invia(cmd(1, 30));
    conn->ChiudiConnessione(true);
    for (std::uint32_t n : {0u, 1u}) {
        auto queued = peer.read_frame(1s);
        ASSERT_TRUE(queued);
        EXPECT_EQ(number_of(*queued), n);
    }
    auto closing = peer.read_frame(1s);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->dato, Bytes{5});
    EXPECT_TRUE(peer.sees_end_of_stream());
}

TEST_F(ConnectionTest, TerminaWritesQueuedFramesThenTheClosingFrameAndStops) {
    establish();
    conn->Invia(cmd(1, 30));
    conn->Termina();
    auto queued = peer.read_frame(1s);
    ASSERT_TRUE(queued);
    EXPECT_EQ(number_of(*queued), 0u);
    auto closing = peer.read_frame(1s);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->dato, Bytes{5});
    EXPECT_TRUE(peer.sees_end_of_stream());
    frames(20);
    EXPECT_FALSE(peer.try_accept());
}

TEST_F(ConnectionTest, EmptyFramesAreNotQueued) {
    conn->Invia(Frame());
    EXPECT_EQ(conn->outgoing_queued(), 0u);
}

struct BadFrameCase {
    const char* name;
    const char* bytes;  // what the peer writes before going silent
};

TEST_F(ConnectionTest, BrokenOrStalledFramesFailTheReadAndTheSessionIsResumed) {
    const BadFrameCase cases[] = {
        {"length over the limit", "01 09 3D 00 00"},
        {"missing end marker", "01 00 00 00 03 00"},
        {"stalls halfway", "0A 00 00 00 00 01 02"},
    };
    establish();
    int accepted = peer.accepted();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.send_raw(from_hex(c.bytes));
        ASSERT_TRUE(pump([&] { return peer.accepted() == accepted + 1; }));
        ++accepted;
        auto resume = next_frame();
        ASSERT_TRUE(resume);
        EXPECT_EQ(resume->dato[0], kind::session_resume);
        peer.send(frame_session_granted("s1"));
        ASSERT_TRUE(pump([&] { return !conn->tentando(); }));
    }
    EXPECT_EQ(conn->resets, 1);
}

// A read that fails leaves the rest of the broken frame on the old socket. Read again while the
// new attempt connects, it would stall, fail, and start a second attempt that replaces the
// first one's connection.
TEST_F(ConnectionTest, TheRestOfABrokenFrameIsNeverReadAgain) {
    establish();
    Gate gate;
    std::atomic<bool> hold{true}, held{false};
    conn->on_thread_in_corso = [&] {
        if (!hold.exchange(false)) return;
        held = true;
        gate.wait();  // before the new attempt takes the place of the old handler
    };
    // Lets the attempt go on while the main thread would be stuck in that second read.
    std::thread releaser([&] {
        while (!held) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(30ms);
        gate.open();
    });
    peer.send_raw(from_hex("01 09 3D 00 00 0A 00 00 00"));  // too long, then a frame's start
    const bool second = pump([&] { return peer.accepted() == 2; });
    releaser.join();
    ASSERT_TRUE(second);
    frames(400);  // longer than a stalled read may last (300 ms)
    peer.try_accept();
    EXPECT_EQ(peer.accepted(), 2) << "a second attempt replaced the first";
    resume_is_granted();
}

TEST_F(ConnectionTest, MalformedDataMessageIsLostAndTheNumberNotAdvanced) {
    establish();
    peer.send(Frame(from_hex("00 00 00 00 00 02 06 00 01 00 00 00 05 00 00 00 01 FF")));
    peer.send(data(0, cmd(2, 3)));
    ASSERT_TRUE(pump([&] { return conn->received.size() == 1; }));
    EXPECT_EQ(conn->received[0].cmd, cmd(2, 3));
    EXPECT_EQ(peer.accepted(), 1);  // the frame itself was whole: no new connection
}

TEST_F(ConnectionTest, NoServerMeansRepeatedAttemptsThatFail) {
    int port;
    {
        testing::LoopbackPeer gone;
        port = gone.port();
    }
    std::atomic<int> failures{0};
    TestConnection c("127.0.0.1", port, fast_settings());
    c.set_observer({[&](ConnectionEvent e, std::string_view) {
                        if (e == ConnectionEvent::connect_failed) ++failures;
                    },
                    {}});
    for (int i = 0; i < 3000 && failures < 2; ++i) {
        c.Update();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(failures, 2);
    EXPECT_TRUE(c.connesso_1_volta());
    EXPECT_FALSE(Connessione::pronto_a_inviare.load());
}

// Time for the connection checks, moved by the test.
class FakeClock {
  public:
    Connessione::Orologio orologio() {
        return [this] {
            return Connessione::Clock::time_point(std::chrono::milliseconds(ms_.load()));
        };
    }
    void advance(std::chrono::milliseconds d) { ms_ += d.count(); }
    double seconds() const { return static_cast<double>(ms_.load()) / 1000.0; }

  private:
    std::atomic<std::int64_t> ms_{0};
};

TEST(ConnectionIntervals, GrowBy15UpTo60UntilTheFirstAttemptEndsThen5) {
    Connessione::reset_class_state();
    log::log_quiet();
    testing::LoopbackPeer peer;
    FakeClock clock;
    ConnectionSettings settings;
    settings.close_pause = 1ms;
    TestConnection c("127.0.0.1", peer.port(), settings, clock.orologio());
    Gate gate;  // holds the connect thread inside connessione_in_corso
    c.on_thread_in_corso = [&] { gate.wait(); };

    c.Update();  // first check at the first step
    EXPECT_FLOAT_EQ(c.secondiDaUltimoValido(), 15.0f);
    std::vector<float> seen;
    for (int i = 0; i < 5; ++i) {
        clock.advance(14'900ms);
        c.Update();
        float before = c.secondiDaUltimoValido();
        clock.advance(
            100ms + std::chrono::milliseconds(static_cast<std::int64_t>((before - 15.0f) * 1000)));
        c.Update();
        seen.push_back(c.secondiDaUltimoValido());
    }
    EXPECT_EQ(seen, (std::vector<float>{30, 45, 60, 60, 60}));
    gate.open();
    for (int i = 0; i < 2000 && !c.connesso_1_volta(); ++i) {
        std::this_thread::sleep_for(1ms);
        peer.try_accept();
    }
    ASSERT_TRUE(c.connesso_1_volta());
    clock.advance(60'000ms);
    c.Update();
    EXPECT_FLOAT_EQ(c.secondiDaUltimoValido(), 5.0f);
}

// ---- a connection that breaks before the session is granted --------------------------------
//
// Each case is a server (or a proxy, or a crash) that accepts the TCP connection and then fails
// it before granting the session. The attempt must end as a refused connect would, without a
// new attempt at once, and the next check (on the injected clock) must connect again and get the
// session from a server that now behaves.

struct GrantFault {
    const char* name;
    bool read_request_first;  // the server reads the session request before failing
    void (*fail)(testing::LoopbackPeer&);
};

class BeforeGrant : public ::testing::TestWithParam<GrantFault> {
  protected:
    void SetUp() override {
        Connessione::reset_class_state();
        log::log_quiet();
        ConnectionSettings s;  // the game's intervals: 15 s until the first attempt ends, then 5 s
        s.close_pause = 1ms;
        conn = std::make_unique<TestConnection>("127.0.0.1", peer.port(), s, clock.orologio());
    }
    // Frames at the current fake time until `p` holds; false after about 3 s of real time.
    bool pump(const std::function<bool()>& p) {
        for (int i = 0; i < 3000; ++i) {
            conn->Update();
            if (p()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    FakeClock clock;
    testing::LoopbackPeer peer;
    std::unique_ptr<TestConnection> conn;
};

TEST_P(BeforeGrant, TheAttemptEndsAndTheNextCheckGetsTheSession) {
    const GrantFault& f = GetParam();
    std::atomic<int> failed{0};
    conn->set_observer({[&](ConnectionEvent e, std::string_view) {
                            if (e == ConnectionEvent::connect_failed) ++failed;
                        },
                        {}});
    ASSERT_TRUE(pump([&] { return peer.try_accept(); }));
    if (f.read_request_first) {
        std::optional<Frame> request;
        ASSERT_TRUE(pump([&] { return (request = peer.read_frame(5ms)).has_value(); }));
        EXPECT_EQ(request->dato, frame_session_request().dato);
    }
    f.fail(peer);

    ASSERT_TRUE(pump([&] { return !conn->tentando(); })) << "the client waits for good";
    EXPECT_FALSE(conn->in_attesa_di_concessione());
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(Connessione::pronto_a_inviare.load());
    for (int i = 0; i < 50; ++i) {
        conn->Update();
        std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(peer.try_accept()) << "a new attempt before the next check";
    }

    const double failed_at = clock.seconds();
    bool again = false;
    while (!again && clock.seconds() < 60) {
        clock.advance(500ms);
        for (int i = 0; i < 20 && !again; ++i) {
            conn->Update();
            again = peer.try_accept();
            if (!again) std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_TRUE(again) << "no new attempt within a minute";
    // The first check interval is 15 s and none of it may be skipped or doubled.
    EXPECT_GT(clock.seconds() - failed_at, 1.0);
    EXPECT_LE(clock.seconds() - failed_at, 15.5);

    std::optional<Frame> request;
    ASSERT_TRUE(pump([&] { return (request = peer.read_frame(5ms)).has_value(); }));
    EXPECT_EQ(request->dato, frame_session_request().dato);
    peer.send(frame_session_granted("s1"));
    ASSERT_TRUE(pump([&] { return Connessione::pronto_a_inviare.load(); }));
    EXPECT_EQ(conn->str_numero_connessione(), "s1");
    EXPECT_FALSE(conn->tentando());
}

INSTANTIATE_TEST_SUITE_P(
    Connection, BeforeGrant,
    ::testing::Values(
        GrantFault{"AcceptedThenClosed", false, [](testing::LoopbackPeer& p) { p.drop(); }},
        GrantFault{"ClosedAfterTheRequest", true, [](testing::LoopbackPeer& p) { p.drop(); }},
        GrantFault{"ClosedHalfwayThroughTheGrant", true,
                   [](testing::LoopbackPeer& p) {
                       Bytes whole = encode_frame(frame_session_granted("s1"));
                       p.send_raw(Bytes(whole.begin(), whole.begin() + 6));
                       p.drop();
                   }},
        GrantFault{"ResetBeforeTheRequest", false, [](testing::LoopbackPeer& p) { p.reset(); }},
        GrantFault{"ResetDuringTheRequest", true, [](testing::LoopbackPeer& p) { p.reset(); }}),
    [](const ::testing::TestParamInfo<GrantFault>& i) { return std::string(i.param.name); });

// Once a session has been granted, a broken connection is resumed as before: the checks find it.
TEST_F(ConnectionTest, AfterAGrantALostResumeAttemptIsRetriedToo) {
    establish();
    peer.drop();
    ASSERT_TRUE(pump([&] { return peer.accepted() == 2; }));
    ASSERT_TRUE(next_frame());  // the resume
    peer.drop();                // and the server fails it before granting
    ASSERT_TRUE(pump([&] { return peer.accepted() == 3; }));
    resume_is_granted();
    EXPECT_EQ(conn->resets, 1);
}

// The connect thread queues the resume, and the grant may come back and the connection break
// again before that thread has ended. Whatever finds it broken (the check, or a read that fails)
// must not leave an attempt under way that never runs, nor none at all; a later step starts it.
struct WhileEnding {
    const char* name;
    void (*brek)(testing::LoopbackPeer&);
};

class WhileTheConnectThreadEnds : public ConnectionTest,
                                  public ::testing::WithParamInterface<WhileEnding> {};

TEST_P(WhileTheConnectThreadEnds, TheClientIsNotStranded) {
    Gate gate;
    std::atomic<int> connected{0}, lost{0};
    conn->set_observer({[&](ConnectionEvent e, std::string_view) {
                            if (e == ConnectionEvent::connected && connected++ == 1)
                                gate.wait();  // the second attempt's thread, after its resume
                            if (e == ConnectionEvent::connection_lost) ++lost;
                        },
                        {}});
    establish();
    peer.drop();
    ASSERT_TRUE(pump([&] { return peer.accepted() == 2; }));
    auto resume = next_frame();
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->dato[0], kind::session_resume);
    peer.send(frame_session_granted("s1"));
    ASSERT_TRUE(pump([&] { return Connessione::pronto_a_inviare.load(); }));
    const int lost_before = lost;
    GetParam().brek(peer);
    ASSERT_TRUE(pump([&] { return lost > lost_before; }));  // found while the thread ends
    frames(20);
    gate.open();
    ASSERT_TRUE(pump([&] { return peer.accepted() == 3; })) << "the client stays offline";
    resume_is_granted();
    EXPECT_EQ(conn->resets, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Connection, WhileTheConnectThreadEnds,
    ::testing::Values(WhileEnding{"ACheckFindsItClosed",
                                  [](testing::LoopbackPeer& p) { p.drop(); }},
                      WhileEnding{"AReadFails",
                                  [](testing::LoopbackPeer& p) {
                                      p.send_raw(from_hex("01 09 3D 00 00"));  // over the limit
                                  }}),
    [](const ::testing::TestParamInfo<WhileEnding>& i) { return std::string(i.param.name); });

// A name that does not resolve is a failed attempt: one lookup for each check, not one a frame.
TEST(ConnectionResolution, AFailedLookupWaitsForTheNextCheck) {
    Connessione::reset_class_state();
    log::log_quiet();
    testing::LoopbackPeer peer;
    FakeClock clock;
    std::atomic<int> lookups{0};
    std::atomic<bool> resolves{false};
    ConnectionSettings s;
    s.close_pause = 1ms;
    s.resolve = [&](const std::string& host, std::int32_t port) {
        ++lookups;
        EXPECT_EQ(host, "pig.invalid");
        if (!resolves) throw std::runtime_error("Host not found");
        return std::vector<asio::ip::tcp::endpoint>{
            {asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}};
    };
    TestConnection c("pig.invalid", peer.port(), s, clock.orologio());
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            c.Update();
            std::this_thread::sleep_for(1ms);
        }
    };
    // The first step starts an attempt from nothing and runs the first check; when the lookup
    // fails at once, that check may start a second one, as it would after a refused connect.
    for (int i = 0; i < 3000 && (lookups < 1 || c.tentando()); ++i) frames(1);
    ASSERT_FALSE(c.tentando());
    const int first = lookups;
    ASSERT_GE(first, 1);
    ASSERT_LE(first, 2);
    frames(100);
    EXPECT_EQ(lookups, first) << "looked up again before the next check";

    clock.advance(15s);  // the first interval
    for (int i = 0; i < 3000 && (lookups < first + 1 || c.tentando()); ++i) frames(1);
    EXPECT_EQ(lookups, first + 1);
    frames(50);
    EXPECT_EQ(lookups, first + 1);

    resolves = true;
    clock.advance(5s);  // afterwards every 5 s
    bool accepted = false;
    for (int i = 0; i < 3000 && !accepted; ++i) {
        frames(1);
        accepted = peer.try_accept();
    }
    ASSERT_TRUE(accepted);
    EXPECT_EQ(lookups, first + 2);
    std::optional<Frame> request;
    for (int i = 0; i < 300 && !request; ++i) {
        frames(1);
        request = peer.read_frame(5ms);
    }
    ASSERT_TRUE(request);
    EXPECT_EQ(request->dato, frame_session_request().dato);
}

}  // namespace
}  // namespace pig::net
