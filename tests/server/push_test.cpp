// Push notifications through a real mosquitto broker on loopback: the server publishes each
// stored notification to the recipient's device topics, announces a waiting Scatto player to
// every device, keeps what the broker did not take and sends it when the broker is back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "server/jwt.hpp"
#include "services.hpp"
#include "test_wait.hpp"

namespace pig::server::test {
namespace {

using net::param_byte;
using net::param_text;
using net::param_u64;
using nlohmann::json;

// The peer is held by pointer because a RawPeer cannot be copied, and this lets sign_up return a
// Player by value.
struct Player {
    std::unique_ptr<RawPeer> peer;
    std::uint64_t id = 0;
    std::int32_t pin = 0;
};

// A new account with a name, signed in on its own connection.
Player sign_up(std::uint16_t port, const std::string& subject, const std::string& name) {
    Player p;
    p.peer = std::make_unique<RawPeer>(port);
    auto& r = *p.peer;
    // The session must be open before anything else is sent. Language and game number follow, then
    // a signed token valid for an hour; players on one server need different subjects to get
    // different accounts.
    r.open_session();
    r.send(1, 33, {param_text("ENGLISH")});
    r.send(1, 31, {param_u64(15)});
    r.send(1, 36,
           {param_text(
               sign_jwt_hs256(R"({"sub":")" + subject + R"(","exp":)" +
                                  std::to_string(unix_now() + 3600) + "}",
                              "test-key"))});
    // The account number and pin arrive here, before the account has a name.
    const auto acc = r.expect(1, 18);
    p.id = acc.u64(1);
    p.pin = acc.i32(2);
    // The name is sent only after 1,21 has arrived, and the 1 in the reply to it means it was
    // accepted.
    r.expect(1, 21);
    r.send(1, 39, {param_text(name)});
    EXPECT_EQ(r.expect(1, 13).byte(1), 1);
    return p;
}

// Alice and Bob, friends with both sides switched on.
void befriend(Player& alice, Player& bob, const std::string& bob_name) {
    // Each side waits for the message that carries the other's id, so on return Bob has answered
    // and Alice has seen him online. Invitations sent afterwards are therefore between established
    // friends.
    alice.peer->send(1, 35, {param_text(bob_name)});
    bob.peer->expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == alice.id; },
                        "Alice's request");
    bob.peer->send(1, 25, {param_u64(alice.id), param_byte(3)});
    alice.peer->expect_if([&](const Msg& m) { return m.is(1, 11) && m.u64(1) == bob.id; },
                          "Bob online for Alice");
}

// Registers a channel and waits until it is stored: requests run in order, so a later valid one
// that is stored proves the earlier ones were handled.
void add_channels(ServerUnderTest& srv, Player& p, const std::vector<std::string>& tokens,
                  const std::string& marker) {
    for (const auto& t : tokens) p.peer->send(1, 24, {param_u64(p.id), param_text(t)});
    p.peer->send(1, 24, {param_u64(p.id), param_text(marker)});
    // Storage is read afresh on each try. The marker is a real channel too, so it counts as one
    // more device for the player. ASSERT_TRUE leaves only this helper, and needs it to return
    // void.
    ASSERT_TRUE(pig::test::eventually([&] {
        const auto c = srv.server().storage().channels(p.id);
        return std::find(c.begin(), c.end(), marker) != c.end();
    }));
}

// The url is what turns push on; test_config() alone gives a server without it.
ServerConfig push_config(const Broker& broker) {
    auto c = test_config();
    c.push.url = broker.url();
    return c;
}

json invitation(const Subscriber::Message& m) {
    return json::parse(m.payload);
}

TEST(Push, ANewAccountRegistersItsChannelBeforeItHasChosenItsName) {
    // No broker here: channels are stored whether or not push is on.
    ServerUnderTest srv(test_config());
    // Olga is a complete account, so the refusal below comes from who is asking and not from an
    // unknown id.
    auto other = sign_up(srv.port(), "o", "Olga");
    // The steps of sign_up are written out so that the channel requests can go in between learning
    // the id and sending the name.
    RawPeer r(srv.port());
    r.open_session();
    r.send(1, 33, {param_text("ENGLISH")});
    r.send(1, 31, {param_u64(15)});
    r.send(1, 36,
           {param_text(sign_jwt_hs256(
               R"({"sub":"n","exp":)" + std::to_string(unix_now() + 3600) + "}", "test-key"))});
    const auto id = r.expect(1, 18).u64(1);
    // What a client sends the moment it learns its id: its own channel, and (refused) one for
    // an account it does not hold.
    r.send(1, 24, {param_u64(other.id), param_text("not-mine")});
    r.send(1, 24, {param_u64(id), param_text("new-phone")});
    r.expect(1, 21);
    r.send(1, 39, {param_text("Nina")});
    EXPECT_EQ(r.expect(1, 13).byte(1), 1);
    ASSERT_TRUE(pig::test::eventually([&] {
        const auto c = srv.server().storage().channels(id);
        return std::find(c.begin(), c.end(), "new-phone") != c.end();
    }));
    // "not-mine" was sent before "new-phone", which is stored by now, so the refused request has
    // already been handled and an empty list is conclusive.
    EXPECT_TRUE(srv.server().storage().channels(other.id).empty());
}

TEST(Push, InvitationsReachTheFriendsDevicesOnlineAndOffline) {
    Broker broker;
    Subscriber device(broker.port(), {"pig/device/bob-phone", "pig/device/bob-tablet"});
    // The subscription must be in place before anything is published, or the first notifications
    // could pass the device by.
    ASSERT_TRUE(device.wait_subscribed());
    ServerUnderTest srv(push_config(broker));
    ASSERT_TRUE(pig::test::eventually([&] { return srv.hub().push_connected(); }));

    auto alice = sign_up(srv.port(), "a", "Alice");
    auto bob = sign_up(srv.port(), "b", "Bob");
    befriend(alice, bob, "Bob");
    add_channels(srv, bob, {"bob-phone"}, "bob-tablet");

    // Bob is online: the in-app request goes as before, and both devices get the push too.
    alice.peer->send(1, 22, {param_u64(bob.id), param_text("0")});
    const auto request = bob.peer->expect(1, 22);
    // One invitation gives two messages, one per device. Their topics are gathered in a set
    // because the order between devices does not matter.
    ASSERT_TRUE(device.wait_count(2));
    auto got = device.messages();
    std::set<std::string> topics;
    for (const auto& m : got) {
        topics.insert(m.topic);
        const auto data = invitation(m);
        EXPECT_EQ(data["sender"], "gioco_base");
        EXPECT_EQ(data["gioco_base_cmd"], "giocare_con");
        EXPECT_EQ(data["gioco_base_id"], std::to_string(alice.id));
        EXPECT_EQ(data["gioco_base_dato"], "0");
        EXPECT_EQ(data["gioco_base_connessione"], request.text(3)) << "the same invitation";
    }
    EXPECT_EQ(topics, (std::set<std::string>{"pig/device/bob-phone", "pig/device/bob-tablet"}));
    // Polled, because the device can receive a message before the server has dropped its stored
    // copy.
    EXPECT_TRUE(pig::test::eventually([&] { return srv.hub().pushes_for(bob.id).empty(); }))
        << "a published notification is not kept";

    // Bob goes offline: the notification still reaches both devices.
    bob.peer->send_frame(net::frame_closing());
    ASSERT_TRUE(bob.peer->closed());
    // Alice being told proves that the server counts Bob as offline before the next invitation
    // goes out.
    alice.peer->expect_if([&](const Msg& m) { return m.is(1, 12) && m.u64(1) == bob.id; },
                          "Bob offline");
    alice.peer->send(1, 22, {param_u64(bob.id), param_text("0")});
    // The count runs on from the first invitation: 2 + 2 = 4, so got[2] and got[3] belong to the
    // second one. Both devices must get the same content, with a new invitation token.
    ASSERT_TRUE(device.wait_count(4));
    got = device.messages();
    EXPECT_NE(invitation(got[2])["gioco_base_connessione"], request.text(3)) << "a new one";
    EXPECT_EQ(invitation(got[2]), invitation(got[3]));
    EXPECT_TRUE(pig::test::eventually([&] { return srv.hub().pushes_for(bob.id).empty(); }));
}

TEST(Push, ChannelTokensMustBeSafeInATopic) {
    Broker broker;
    ServerUnderTest srv(push_config(broker));
    auto bob = sign_up(srv.port(), "b", "Bob");
    const std::string longest(128, 'x');
    // Slash separates topic levels, and plus and hash are MQTT wildcards. The string with a zero
    // byte needs its explicit length of 3, or it would end at "a". 129 characters is one more than
    // the longest accepted token.
    const std::vector<std::string> refused = {
        "a/b", "a+b", "a#b", std::string("a\0b", 3), std::string(129, 'y'), "#", "+"};
    const std::vector<std::string> accepted = {longest, "Az09_-", "fcm:APA91b.token"};
    std::vector<std::string> all = refused;
    all.insert(all.end(), accepted.begin(), accepted.end());
    // The marker goes last, so every token in the list has been handled when the stored channels
    // are read.
    add_channels(srv, bob, all, "marker");
    const auto stored = srv.server().storage().channels(bob.id);
    for (const auto& t : refused) {
        EXPECT_EQ(std::count(stored.begin(), stored.end(), t), 0) << "refused: " << t.size();
    }
    for (const auto& t : accepted) {
        EXPECT_EQ(std::count(stored.begin(), stored.end(), t), 1) << "accepted: " << t;
    }
}

TEST(Push, AWaitingScattoPlayerIsAnnouncedAtMostOncePerInterval) {
    Broker broker;
    // One subscriber takes both topics, so that an announcement and a device notification can be
    // put in order.
    Subscriber everyone(broker.port(), {"pig/all", "pig/device/bob-phone"});
    ASSERT_TRUE(everyone.wait_subscribed());
    ServerUnderTest srv(push_config(broker));
    ASSERT_TRUE(pig::test::eventually([&] { return srv.hub().push_connected(); }));
    auto alice = sign_up(srv.port(), "a", "Alice");
    auto bob = sign_up(srv.port(), "b", "Bob");
    befriend(alice, bob, "Bob");
    add_channels(srv, bob, {}, "bob-phone");

    alice.peer->send(1, 29);  // alone in the room
    // The first announcement must be out before Alice leaves the room, or there would be nothing
    // for the interval to hold back.
    ASSERT_TRUE(everyone.wait_count(1));
    EXPECT_EQ(everyone.messages()[0].topic, "pig/all");
    EXPECT_EQ(json::parse(everyone.messages()[0].payload),
              (json{{"sender", "gioco_base"}, {"gioco_base_cmd", "partita_disponibile"}}));

    alice.peer->send(1, 30);
    alice.peer->send(1, 29);  // waits alone again within the interval
    alice.peer->send(1, 30);
    // A later publication of the same server marks the point by which a second one would have
    // gone out.
    alice.peer->send(1, 22, {param_u64(bob.id), param_text("0")});
    ASSERT_TRUE(everyone.wait_count(2));
    const auto got = everyone.messages();
    // A second announcement would have taken this place and pushed the invitation back to index 2.
    EXPECT_EQ(got[1].topic, "pig/device/bob-phone");
    EXPECT_EQ(got.size(), 2u);
}

TEST(Push, WhatWasStoredWhileTheBrokerWasAwayArrivesWhenItIsBack) {
    Broker broker(/*persistence=*/true);
    {
        // The device's persistent session: the broker keeps its messages while it is away.
        Subscriber device(broker.port(), {"pig/device/bob-phone"}, "device-bob");
        ASSERT_TRUE(device.wait_subscribed());
    }
    ServerUnderTest srv(push_config(broker));
    ASSERT_TRUE(pig::test::eventually([&] { return srv.hub().push_connected(); }));
    auto alice = sign_up(srv.port(), "a", "Alice");
    auto bob = sign_up(srv.port(), "b", "Bob");
    befriend(alice, bob, "Bob");
    add_channels(srv, bob, {}, "bob-phone");
    bob.peer->send_frame(net::frame_closing());
    ASSERT_TRUE(bob.peer->closed());

    broker.stop();
    // The server must have noticed the loss first, so that both invitations are made while it
    // knows it has no broker.
    ASSERT_TRUE(pig::test::eventually([&] { return !srv.hub().push_connected(); }));
    alice.peer->send(1, 22, {param_u64(bob.id), param_text("first")});
    alice.peer->send(1, 22, {param_u64(bob.id), param_text("second")});
    // Both are kept: a second invitation from the same friend does not replace the first.
    ASSERT_TRUE(pig::test::eventually([&] { return srv.hub().pushes_for(bob.id).size() == 2; }));

    broker.start();
    // The same client id resumes the kept session, so messages published before the device is back
    // are still delivered.
    Subscriber device(broker.port(), {"pig/device/bob-phone"}, "device-bob");
    ASSERT_TRUE(device.wait_count(2));
    const auto got = device.messages();
    EXPECT_EQ(invitation(got[0])["gioco_base_dato"], "first") << "oldest first";
    EXPECT_EQ(invitation(got[1])["gioco_base_dato"], "second");
    EXPECT_TRUE(pig::test::eventually([&] { return srv.hub().pushes_for(bob.id).empty(); }));
}

TEST(Push, StoredNotificationsAgeOutOnlyWhenPushIsOn) {
    struct Case {
        const char* label;
        bool push;
        std::size_t kept;
    };
    for (const Case c : {Case{"with a broker", true, 1}, Case{"without", false, 2}}) {
        Broker broker;
        // Declared before the server, so the file is removed only after the server is gone.
        TempFile db;
        std::uint64_t id = 0;
        {
            // The rows are written straight into the database, and this block closes it before the
            // server opens the same file.
            Storage s(db.path);
            id = s.create_account("", "x", PinRecord{{1}, {2}, 1}, 1, 1, 0).id;
            // 2 * 24 * 60 * 60 = 172800 seconds, so this row is two days old when the server
            // starts.
            s.add_push(id, R"({"old":true})", unix_now() - 2 * 24 * 60 * 60);
            s.add_push(id, R"({"new":true})", unix_now());
        }
        auto config = test_config();
        config.db_path = db.path;
        if (c.push) config.push.url = broker.url();
        ServerUnderTest srv(config);
        // Read without polling: old rows must be gone by the time the server is constructed.
        const auto rows = srv.hub().pushes_for(id);
        // Stops here on a wrong count, since back() on an empty list is undefined. Rows come
        // oldest first, so the last one is the new one in both cases.
        ASSERT_EQ(rows.size(), c.kept) << c.label;
        EXPECT_EQ(rows.back().data_json, R"({"new":true})") << c.label;
    }
}

}  // namespace
}  // namespace pig::server::test
