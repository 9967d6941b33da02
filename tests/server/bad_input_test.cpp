// Bad input never crashes the server or touches another session. Each case runs beside a
// bystander session that must go on working and hear nothing but the player counts.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "test_wait.hpp"

namespace pig::server::test {
namespace {

using net::param_i32;
using net::param_text;
using net::param_u64;
using pig::test::eventually;
using pig::test::kEventDeadline;

// A request a guest gets a text for. A session's messages are handled in order, so once its
// answer is in, everything sent before it has been handled.
void round_trip(RawPeer& p) {
    p.send(1, 35, {param_text("Nobody Here")});
    EXPECT_NE(p.expect(1, 47).text(1), "Please sign in first.");
}

// Every session this server holds has a connection: the detached ones have expired.
bool only_attached_sessions(ServerUnderTest& srv) {
    const auto st = srv.hub().stats();
    return st.sessions == st.attached;
}

// The bystander answers a request for an unknown friend with a text: proof it still works.
void bystander_still_served(RawPeer& b) {
    b.send(1, 35, {param_text("Nobody Here")});  // a guest: refused with a text
    const auto m = b.expect(1, 47);
    EXPECT_FALSE(m.text(1).empty());
    for (const auto& s : b.seen) {
        EXPECT_TRUE(s.is(1, 2) || s.is(1, 3) || s.is(1, 13) || s.is(1, 16) || s.is(1, 47))
            << "unexpected " << describe(s);
    }
    EXPECT_FALSE(b.sequence_broken);
}

struct FrameCase {
    const char* label;
    net::Bytes bytes;
    bool connection_ends;
};

TEST(BadInput, MalformedFramesEndOnlyTheirOwnConnection) {
    ServerUnderTest srv;
    RawPeer bystander(srv.port());
    bystander.open_session();
    bystander.sign_in_guest("Bystander");

    const net::Bytes request = net::encode_frame(net::frame_session_request());
    const FrameCase cases[] = {
        {"bad end marker", {1, 0, 0, 0, 1, 0x00}, true},
        {"length over the limit", {0x01, 0x09, 0x3D, 0x00, 1, 2, 3}, true},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"garbage", net::Bytes(64, 0xEE), true},
        {"empty frame", {0, 0, 0, 0, 0xFF}, false},
        {"unknown frame kind", net::encode_frame(net::Frame(net::Bytes{9, 9, 9})), false},
        {"server-only kind from a client", net::encode_frame(net::Frame(net::Bytes{3})), false},
        {"short acknowledgement block",
         net::encode_frame(net::Frame(net::Bytes{4, 1, 0, 0, 0, 7, 0xFF})), false},
        {"resume with a truncated id block",
         net::encode_frame(net::Frame(net::Bytes{2, 9, 0, 0, 0, 'a'})), false},
        {"data before any session",
         net::encode_frame(net::Frame(net::encode_data_message(0, net::Bytes{1, 29}, {}))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RawPeer bad(srv.port());
        bad.send_raw(c.bytes);
        if (c.connection_ends) {
            EXPECT_TRUE(bad.closed());
        } else {
            bad.send_raw(request);  // the stream is still in step
            const auto p = bad.next_payload();
            ASSERT_TRUE(p);
            EXPECT_EQ(p->kind, net::kind::session_granted);
        }
    }
    bystander_still_served(bystander);
}

TEST(BadInput, BadMessagesAreDroppedAndTheSessionGoesOn) {
    ServerUnderTest srv;
    RawPeer bystander(srv.port());
    bystander.open_session();
    bystander.sign_in_guest("Bystander");

    RawPeer p(srv.port());
    p.open_session();
    p.send(1, 29);  // not signed in
    EXPECT_EQ(p.expect(1, 47).text(1), "Please sign in first.");
    p.send(2, 2);   // a roll outside any match
    p.send(1, 99);  // unknown commands
    p.send(9, 9);
    {
        const net::Byte three[3] = {1, 29, 1};
        p.send_raw(net::encode_frame(net::Frame(net::encode_data_message(p.next_out, three, {}))));
        ++p.next_out;
    }
    p.send(1, 37, {net::Bytes{1, 2}});  // short parameter (id needs 8 bytes)
    p.send(1, 38);                      // missing parameter
    // A data message whose parameters are cut short inside a whole frame: its number is used.
    {
        net::Bytes payload = {0};
        net::put_le<std::uint32_t>(payload, p.next_out);
        payload.insert(payload.end(), {1, 33, 0});
        net::put_le<std::int32_t>(payload, 3);  // three parameters announced, none there
        p.send_frame(net::Frame(payload));
        ++p.next_out;
    }
    p.send_numbered(p.next_out + 5, 1, 29);  // a gap: dropped without a word
    p.send_numbered(0, 1, 29);               // a duplicate of an old number: dropped
    p.sign_in_guest("Survivor");             // numbering is still in step
    round_trip(p);
    int refusals = 0;
    for (const auto& m : p.seen) refusals += m.is(1, 47) && m.text(1) == "Please sign in first.";
    EXPECT_EQ(refusals, 1) << "the dropped 1,29 were never executed";
    bystander_still_served(bystander);
}

TEST(BadInput, OutOfTurnCommandsChangeNothing) {
    ServerUnderTest srv;
    srv.hub().set_match_hook([](Match& m) {
        m.engine().set_draw_override(
            {[] { return std::uint8_t{3}; }, [](std::uint8_t) { return std::uint8_t{0}; }});
    });
    RawPeer a(srv.port()), b(srv.port());
    a.open_session();
    b.open_session();
    a.sign_in_guest("A");
    b.sign_in_guest("B");
    a.wait_in_scatto();
    b.send(1, 29);
    a.expect(2, 4);
    b.expect(2, 4);
    b.send(2, 2);  // seat 1 is not on move
    b.send(2, 1);
    round_trip(b);
    a.send(2, 2);
    EXPECT_EQ(a.expect(2, 6).byte(1, 1), 0);
    EXPECT_EQ(b.expect(2, 6).byte(1, 1), 0);
    // Neither seat heard of a roll, a hand, a total or an action of seat 1.
    for (const RawPeer* peer : {&a, &b}) {
        for (const auto& m : peer->seen) {
            const bool seat_event = m.is(2, 6) || m.is(2, 7) || m.is(2, 9) || m.is(2, 10);
            EXPECT_FALSE(seat_event && m.byte(1, 1) == 1) << "out of turn: " << describe(m);
        }
    }
}

TEST(BadInput, AStalledFrameIsDroppedAfterTheReadTimeOut) {
    ServerUnderTest srv;  // read time-out 300 ms
    RawPeer p(srv.port());
    p.open_session();
    const auto frame = net::encode_frame(net::frame_session_request());
    p.send_raw(net::ByteView(frame).first(3));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.closed(kEventDeadline));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "not before the time-out";
    // The session itself waits for a resume.
    RawPeer again(srv.port());
    EXPECT_TRUE(again.resume(p.id));
}

TEST(BadInput, AFloodIsSlowedDownNotLost) {
    auto cfg = test_config();
    cfg.limits.frames_per_second = 1000;
    cfg.limits.frame_burst = 50;
    ServerUnderTest srv(cfg);
    RawPeer p(srv.port());
    p.open_session();
    p.sign_in_guest("Flood");
    const int n = 300;
    net::Bytes burst;
    for (int i = 0; i < n; ++i) {
        const net::Byte cmd[2] = {1, 35};
        const std::vector<net::Bytes> params = {param_text("x")};
        const auto f =
            net::encode_frame(net::Frame(net::encode_data_message(p.next_out++, cmd, params)));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    const auto start = std::chrono::steady_clock::now();
    p.send_raw(burst);
    int answers = 0;
    while (answers < n) {
        auto m = p.next_message(kEventDeadline);
        ASSERT_TRUE(m) << answers;
        answers += m->is(1, 47) ? 1 : 0;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms)
        << "300 frames at 1000 a second after a burst of 50 take at least 0.25 s";
}

TEST(BadInput, ConnectionsPerAddressAreLimited) {
    auto cfg = test_config();
    cfg.limits.connections_per_address = 3;
    ServerUnderTest srv(cfg);
    std::vector<std::unique_ptr<RawPeer>> ok;
    for (int i = 0; i < 3; ++i) {
        ok.push_back(std::make_unique<RawPeer>(srv.port()));
        ok.back()->open_session();
    }
    RawPeer refused(srv.port());
    EXPECT_TRUE(refused.closed());
    ok.pop_back();
    // Once the server has seen that one go, a new connection is welcome again.
    ASSERT_TRUE(eventually([&] { return srv.hub().stats().attached == 2; }));
    RawPeer later(srv.port());
    later.send_frame(net::frame_session_request());
    const auto p = later.next_payload();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->kind, net::kind::session_granted);
}

TEST(BadInput, AClientThatNeverAcknowledgesLosesItsSessionNotTheServer) {
    auto cfg = test_config();
    cfg.limits.resend_list = 16;
    ServerUnderTest srv(cfg);
    RawPeer p(srv.port());
    p.open_session();
    for (int i = 0; i < 20; ++i) p.send(1, 29);  // each earns a text, never acknowledged
    bool reset = false;
    for (int i = 0; i < 40 && !reset; ++i) {
        auto payload = p.next_payload(kEventDeadline);
        if (!payload) break;
        reset = payload->kind == net::kind::session_reset;
    }
    EXPECT_TRUE(reset);
    EXPECT_TRUE(p.closed());
    RawPeer again(srv.port());
    EXPECT_FALSE(again.resume(p.id)) << "the session is gone";
    EXPECT_EQ(again.other_kinds, std::vector<std::uint8_t>{net::kind::session_reset});
}

TEST(BadInput, UnknownClosedAndExpiredSessionsAreResetThenGrantedAfresh) {
    auto cfg = test_config();
    cfg.grace = 300ms;
    ServerUnderTest srv(cfg);
    {
        RawPeer p(srv.port());
        EXPECT_FALSE(p.resume("00000000000000000000000000000000"));
        EXPECT_EQ(p.other_kinds, std::vector<std::uint8_t>{net::kind::session_reset});
        const auto grant = p.next_payload();
        ASSERT_TRUE(grant);
        EXPECT_EQ(grant->kind, net::kind::session_granted);
        EXPECT_EQ(grant->connection_id.size(), 32u);
    }
    std::string closed_id, dropped_id;
    {
        RawPeer p(srv.port());
        p.open_session();
        closed_id = p.id;
        p.send_frame(net::frame_closing());
        EXPECT_TRUE(p.closed());
    }
    {
        RawPeer p(srv.port());
        p.open_session();
        dropped_id = p.id;
        EXPECT_NE(dropped_id, closed_id);
    }
    RawPeer p(srv.port());
    EXPECT_FALSE(p.resume(closed_id)) << "closed sessions are gone at once";
    ASSERT_TRUE(eventually([&] { return only_attached_sessions(srv); }))
        << "the grace timers of the dropped sessions never ran out";
    RawPeer q(srv.port());
    EXPECT_FALSE(q.resume(dropped_id)) << "dropped sessions go after the grace period";
}

TEST(BadInput, ResumeWithinTheGraceKeepsNumberingAndResendsWhatWasNotAcknowledged) {
    ServerUnderTest srv;
    auto p = std::make_unique<RawPeer>(srv.port());
    p->open_session();
    // Sign-in answers 1,16 (0), 1,13 (1), 1,2 (2), 1,3 (3); only 0 is acknowledged and the peer
    // goes away having read up to 1,13.
    p->sign_in_guest("Resumer");
    const auto id = p->id;
    const auto next_in = p->next_in;
    const auto next_out = p->next_out;
    ASSERT_EQ(next_in, 2u);
    p->close();
    ASSERT_TRUE(eventually([&] { return srv.hub().stats().attached == 0; }))
        << "the server never saw the drop";
    RawPeer q(srv.port());
    ASSERT_TRUE(q.resume(id));
    q.next_in = next_in;
    q.next_out = next_out;
    q.wait_in_scatto();
    EXPECT_FALSE(q.sequence_broken);
    ASSERT_GE(q.seen.size(), 2u);
    EXPECT_TRUE(q.seen[0].is(1, 2)) << "unread before the drop, resent after the resume";
    EXPECT_TRUE(q.seen[1].is(1, 3));
    EXPECT_EQ(q.duplicates, 1u) << "1,13 was not acknowledged: sent again, skipped by number";
}

}  // namespace
}  // namespace pig::server::test
