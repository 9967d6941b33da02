// What one account can make the server keep or send: stored notifications and channel tokens
// stay within their caps, a long friends list reaches its owner without overflowing the resend
// list, tokens that claim an endless life are refused, and a stranger's friend request can be
// declined for good. Each against a real server on loopback where the wire is involved.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "harness.hpp"
#include "server/config.hpp"
#include "server/friends.hpp"
#include "server/jwt.hpp"
#include "server/names.hpp"
#include "server/storage.hpp"
#include "test_wait.hpp"

namespace pig::server::test {
namespace {

using net::param_byte;
using net::param_text;
using net::param_u64;
using nlohmann::json;

// Holds the connection by pointer, so a Player can be returned by value while the peer itself
// stays where it is. The id is the one the server reports at sign-in.
struct Player {
    std::unique_ptr<RawPeer> peer;
    std::uint64_t id = 0;
};

// Sends the opening messages without reading a reply, so the caller decides what to expect: 1/18
// with the account id when the token is accepted, or 1/13 when it is refused.
void start_sign_in(RawPeer& r, const std::string& token) {
    r.open_session();
    r.send(1, 33, {param_text("ENGLISH")});
    r.send(1, 31, {param_u64(15)});
    r.send(1, 36, {param_text(token)});
}

// A new account with a name, signed in on its own connection.
Player sign_up(std::uint16_t port, const std::string& subject, const std::string& name) {
    Player p;
    p.peer = std::make_unique<RawPeer>(port);
    auto& r = *p.peer;
    start_sign_in(r, token_for(subject));
    // An account without a name gets its id first, then 1/21, and is signed in with 1/13 only
    // after it has sent a name. The reads follow that order.
    p.id = r.expect(1, 18).u64(1);
    r.expect(1, 21);
    r.send(1, 39, {param_text(name)});
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // work only in void functions.
    EXPECT_EQ(r.expect(1, 13).byte(1), 1);
    return p;
}

// An existing account signed in again on a new connection.
Player sign_in_again(std::uint16_t port, const std::string& subject) {
    Player p;
    p.peer = std::make_unique<RawPeer>(port);
    start_sign_in(*p.peer, token_for(subject));
    p.id = p.peer->expect(1, 18).u64(1);
    // The name is already stored, so 1/13 comes without the 1/21 step that sign_up goes through.
    EXPECT_EQ(p.peer->expect(1, 13).byte(1), 1);
    return p;
}

// An entry, presence or free/busy message about that account.
bool about_friend(const Msg& m, std::uint64_t id) {
    // These codes carry the friend's id in parameter 1. The code is checked before the parameter
    // is read, since other messages use that place differently: 1/13 has a byte there.
    for (const int code : {9, 10, 11, 12, 20}) {
        if (m.is(1, code)) return m.u64(1) == id;
    }
    return false;
}

// Looks only at what the peer has recorded in seen, so a false result says nothing about messages
// still on their way. Wait for a later message before relying on it.
bool got_entry_for(const RawPeer& r, std::uint64_t id) {
    for (const auto& m : r.seen) {
        if (m.is(1, 10) && m.u64(1) == id) return true;
    }
    return false;
}

// ---- stored notifications and channel tokens

TEST(Growth, InvitationsToAnOfflineFriendAndManyChannelsKeepTheDatabaseSmall) {
    TempFile db;
    auto config = test_config();
    config.db_path = db.path;
    // Both caps are far below what is sent, 150 invitations and 60 tokens, so the oldest rows have
    // to be dropped many times over.
    config.push.max_per_account = 10;
    config.push.max_channels_per_account = 8;
    const std::size_t invitations = 150;
    const std::size_t tokens = 60;
    std::vector<std::string> sent_dato;
    std::vector<std::string> sent_tokens;
    // Kept outside the block because the database is read again by this id after the server and
    // both players are gone.
    std::uint64_t bob_id = 0;
    {
        ServerUnderTest srv(config);
        auto alice = sign_up(srv.port(), "a", "Alice");
        auto bob = sign_up(srv.port(), "b", "Bob");
        bob_id = bob.id;
        alice.peer->send(1, 35, {param_text("Bob")});
        bob.peer->expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == alice.id; },
                            "Alice's request");
        // Byte 3 switches Bob's side on, which completes the friendship. Alice then sees him
        // online, and waiting for that ensures that the later invitations go to an accepted
        // friend.
        bob.peer->send(1, 25, {param_u64(alice.id), param_byte(3)});
        alice.peer->expect_if([&](const Msg& m) { return m.is(1, 11) && m.u64(1) == bob.id; },
                              "Bob online for Alice");

        // The longest tokens a topic allows, each new.
        for (std::size_t i = 0; i < tokens; ++i) {
            // The number keeps every token distinct after padding: i = 7 gives "7-" followed by
            // 126 times x.
            auto t = std::to_string(i) + "-";
            t.resize(128, 'x');
            sent_tokens.push_back(t);
            bob.peer->send(1, 24, {param_u64(bob.id), param_text(t)});
        }
        // Registering a token is not awaited on the wire, so the test polls the storage. Once the
        // last token is there, the cap of eight leaves numbers 52 to 59.
        ASSERT_TRUE(pig::test::eventually([&] {
            const auto c = srv.server().storage().channels(bob.id);
            return std::find(c.begin(), c.end(), sent_tokens.back()) != c.end();
        }));
        // A known token registered again counts as new.
        bob.peer->send(1, 24, {param_u64(bob.id), param_text(sent_tokens.front())});
        // The first token had been pushed out long before, so finding it again proves that this
        // second registration was handled.
        ASSERT_TRUE(pig::test::eventually([&] {
            const auto c = srv.server().storage().channels(bob.id);
            return std::find(c.begin(), c.end(), sent_tokens.front()) != c.end();
        }));
        // Bob must be gone before the invitations start. Alice's 1/12 shows that the server has
        // noticed, so they are stored for him as for an offline friend.
        bob.peer->send_frame(net::frame_closing());
        ASSERT_TRUE(bob.peer->closed());
        alice.peer->expect_if([&](const Msg& m) { return m.is(1, 12) && m.u64(1) == bob.id; },
                              "Bob offline");

        // Invitations as long as a request may carry, to a friend who never comes back.
        for (std::size_t i = 0; i < invitations; ++i) {
            auto d = std::to_string(i) + ":";
            d.resize(1000, 'd');
            sent_dato.push_back(d);
            alice.peer->send(1, 22, {param_u64(bob.id), param_text(d)});
        }
        // The rows come oldest first, so the last one tells whether the final invitation has been
        // stored. The check for empty comes first because back() on an empty vector is undefined.
        ASSERT_TRUE(pig::test::eventually([&] {
            const auto rows = srv.hub().pushes_for(bob.id);
            return !rows.empty() &&
                   json::parse(rows.back().data_json)["gioco_base_dato"] == sent_dato.back();
        }));
    }

    // The server has stopped and checkpointed: the main file holds everything.
    const auto size = std::filesystem::file_size(db.path);
    // The 150 invitations alone hold 150,000 bytes and the limit is 131,072, so a file that kept
    // them all would fail here.
    EXPECT_LT(size, 128u * 1024u) << "150 KB of invitations were sent";

    Storage s(db.path);
    const auto rows = s.pushes_for(bob_id);
    // Fatal on purpose: the loop computes its index from this size. With 150 sent and 10 kept, row
    // 0 must be invitation 140 and row 9 must be 149.
    ASSERT_EQ(rows.size(), config.push.max_per_account);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(json::parse(rows[i].data_json)["gioco_base_dato"],
                  sent_dato[invitations - rows.size() + i])
            << "the newest are kept, oldest first";
    }
    const auto channels = s.channels(bob_id);
    // Compared as sets, because only which tokens survive matters here.
    // StorageCapsAreKeptPerAccount checks their order.
    std::set<std::string> kept(channels.begin(), channels.end());
    // Registering token 0 again pushed out number 52, which leaves 53 to 59, the last seven sent,
    // and token 0 itself.
    std::set<std::string> newest(sent_tokens.end() - 7, sent_tokens.end());
    newest.insert(sent_tokens.front());
    EXPECT_EQ(kept, newest) << "the eight most recently registered";
}

TEST(Growth, StorageCapsAreKeptPerAccount) {
    Storage s(":memory:");
    // The first limit is for notifications and the second for channel tokens: three and two per
    // account.
    s.set_limits({3, 2});
    const auto a = s.create_account("", "a", PinRecord{{1}, {2}, 1}, 1, 1, 0).id;
    const auto b = s.create_account("", "b", PinRecord{{1}, {2}, 1}, 1, 1, 0).id;
    for (int i = 0; i < 5; ++i) s.add_push(a, std::to_string(i), 100 + i);
    s.add_push(b, "b0", 100);
    s.add_channel(a, "t1");
    s.add_channel(a, "t2");
    s.add_channel(b, "u1");
    s.add_channel(a, "t1");  // again: now the newest
    // The account is full with t2 and t1, in that order since t1 was renewed, so t3 drops t2. If
    // renewing did not count, t1 would go and t2 would stay.
    s.add_channel(a, "t3");

    std::vector<std::string> kept;
    for (const auto& r : s.pushes_for(a)) kept.push_back(r.data_json);
    EXPECT_EQ(kept, (std::vector<std::string>{"2", "3", "4"}));
    ASSERT_EQ(s.pushes_for(b).size(), 1u) << "another account's rows are not touched";
    EXPECT_EQ(s.channels(a), (std::vector<std::string>{"t1", "t3"}));
    EXPECT_EQ(s.channels(b), (std::vector<std::string>{"u1"}));
}

TEST(Growth, ADatabaseOfTheFirstSchemaKeepsItsChannels) {
    TempFile db;
    {
        // The old tables are written with plain SQL because Storage would create its current
        // schema. Here channel_ids has no rowid and no column for age, so the upgrade itself must
        // give old tokens a place in the order. The block closes this connection before Storage
        // opens the file.
        sqlite::Database raw(db.path);
        raw.exec(R"sql(
CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, name_key TEXT UNIQUE,
    pin_salt BLOB NOT NULL, pin_hash BLOB NOT NULL, pin_iter INTEGER NOT NULL,
    auth INTEGER NOT NULL, link_code INTEGER NOT NULL, ext_issuer TEXT, ext_subject TEXT,
    created INTEGER NOT NULL);
CREATE UNIQUE INDEX accounts_ext ON accounts(ext_issuer, ext_subject);
CREATE TABLE friendships (owner INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    friend INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, state INTEGER NOT NULL,
    seq INTEGER NOT NULL, PRIMARY KEY (owner, friend)) WITHOUT ROWID;
CREATE INDEX friendships_friend ON friendships(friend);
CREATE TABLE channel_ids (account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    token TEXT NOT NULL, PRIMARY KEY (account, token)) WITHOUT ROWID;
CREATE TABLE push_notifications (id INTEGER PRIMARY KEY AUTOINCREMENT,
    recipient INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    data TEXT NOT NULL, created INTEGER NOT NULL);
CREATE INDEX push_recipient ON push_notifications(recipient);
INSERT INTO accounts(pin_salt, pin_hash, pin_iter, auth, link_code, created)
    VALUES (x'01', x'02', 1, 1, 1, 0);
INSERT INTO channel_ids VALUES (1, 'old-phone');
PRAGMA user_version = 1;
)sql");
    }
    Storage s(db.path);
    // Opening the file is enough to upgrade it; the test makes no separate call for that.
    EXPECT_EQ(s.schema_version(), Storage::kSchemaVersion);
    EXPECT_EQ(s.channels(1), (std::vector<std::string>{"old-phone"}));
    // With room for two tokens, new-phone still fits beside old-phone, and newer-phone then forces
    // one out. It has to be the one from before the upgrade.
    s.set_limits({50, 2});
    s.add_channel(1, "new-phone");
    s.add_channel(1, "newer-phone");
    EXPECT_EQ(s.channels(1), (std::vector<std::string>{"new-phone", "newer-phone"}))
        << "a token from before the upgrade counts as the oldest";
}

// ---- the friends list at sign-in

TEST(Growth, AFriendsListThreeTimesTheResendListReachesItsOwnerWithoutAReset) {
    TempFile db;
    auto config = test_config();
    config.db_path = db.path;
    config.limits.resend_list = 16;
    // 48 entries against a resend list of 16: sending them all before any acknowledgement would
    // overflow it.
    const std::size_t friends = 3 * config.limits.resend_list;
    std::map<std::uint64_t, std::pair<std::string, FriendState>> expected;
    {
        // The accounts are written straight to the file, and the block closes this Storage before
        // the server opens the same database.
        Storage s(db.path);
        const auto owner = s.create_account("", "owner", PinRecord{{1}, {2}, 1}, 1, 1, 0).id;
        ASSERT_TRUE(s.set_name(owner, "Owner", name_key("Owner")));
        const FriendState states[] = {FriendState::attivo, FriendState::bloccato, FriendState::n_a};
        for (std::size_t i = 0; i < friends; ++i) {
            const auto name = "Friend" + std::to_string(i);
            const auto f =
                s.create_account("", "f" + std::to_string(i), PinRecord{{1}, {2}, 1}, 1, 1, 0).id;
            ASSERT_TRUE(s.set_name(f, name, name_key(name)));
            // The states rotate, 16 friends each, since entries of every one of them belong in the
            // list. The last friend, number 47, gets n_a because 47 % 3 is 2.
            const auto state = states[i % 3];
            s.set_friendship(owner, f, state);
            // The friend's own side is on whatever the owner chose. That lets the owner see the
            // last friend online although its request is unanswered.
            s.set_friendship(f, owner, FriendState::attivo);
            expected[f] = {name, state};
        }
    }
    ServerUnderTest srv(config);
    // The owner reads no further than its sign-in, so the list waits for acknowledgements...
    auto owner = sign_in_again(srv.port(), "owner");
    // ...while the last friend signs in: its entry, when it goes, says so, and no presence
    // message about it comes before it.
    const auto last = std::prev(expected.end())->first;
    auto late = sign_in_again(srv.port(), "f" + std::to_string(friends - 1));
    // Ids grow in order of creation and the map is sorted by id, so its last key should be the
    // friend created last. This confirms it before the loop depends on it.
    ASSERT_EQ(late.id, last);
    std::map<std::uint64_t, std::pair<std::string, FriendState>> got;
    bool last_online = false;
    // Counts distinct ids, so an entry sent twice does not end the loop early; it is reported by
    // the count check instead.
    while (got.size() < friends) {
        const auto m = owner.peer->expect_if(
            [&](const Msg& x) { return x.is(1, 10) || (x.is(1, 11) && x.u64(1) == last); },
            "an entry");
        if (m.is(1, 11)) {
            ADD_FAILURE() << "presence before the entry";
            continue;
        }
        EXPECT_EQ(got.count(m.u64(1)), 0u) << "sent twice: " << m.u64(1);
        // In an entry, parameter 2 is the name, 3 whether the friend is online and 4 the state on
        // the owner's side.
        got[m.u64(1)] = {m.text(2), static_cast<FriendState>(m.byte(4))};
        if (m.u64(1) == last) last_online = m.byte(3) == 1;
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(last_online);
    // A resend list that overflows would show up as a session reset, and a new session could still
    // deliver the whole list. The entries alone therefore do not prove the point.
    EXPECT_EQ(std::count(owner.peer->other_kinds.begin(), owner.peer->other_kinds.end(),
                         net::kind::session_reset),
              0);
    // Still the same session: it answers.
    owner.peer->send(1, 35, {param_text("Nobody")});
    owner.peer->expect(1, 47);
    EXPECT_FALSE(owner.peer->sequence_broken);
}

// ---- tokens

struct TokenCase {
    const char* label;
    json claims;  // "sub" is added
    bool accepted;
};

// Takes the clock as a parameter so that the same cases serve both the direct check with a fixed
// time and the real server with the current one.
std::vector<TokenCase> lifetime_cases(std::int64_t now) {
    constexpr std::int64_t h = 3600;
    // The lifetime counts from iat when there is one. With iat an hour ago, exp at now + 23 h
    // makes exactly 24 h and passes, while now + 24 h makes 25 h and is refused, though it lies
    // only a day ahead. Values such as 1e300 must be refused before conversion, because casting a
    // double that does not fit an integer is undefined; this holds for nbf too, even where it lies
    // in the past.
    return {
        {"an hour", {{"exp", now + h}}, true},
        {"a day less a minute", {{"exp", now + 24 * h - 60}}, true},
        {"iat an hour ago, a day's life", {{"iat", now - h}, {"exp", now + 23 * h}}, true},
        {"fractional times", {{"iat", now - 0.5}, {"exp", now + 600.25}}, true},
        {"exp 1e300", {{"exp", 1e300}}, false},
        {"ten years", {{"exp", now + 10 * 365 * 24 * h}}, false},
        {"ten years from an honest iat", {{"iat", now}, {"exp", now + 10 * 365 * 24 * h}}, false},
        {"iat an hour ago, 25 h life", {{"iat", now - h}, {"exp", now + 24 * h}}, false},
        {"iat 1e300", {{"iat", 1e300}, {"exp", now + h}}, false},
        {"nbf -1e300", {{"nbf", -1e300}, {"exp", now + h}}, false},
        {"negative exp", {{"exp", -1}}, false},
        {"exp a string", {{"exp", std::to_string(now + h)}}, false},
        {"exp beyond 64 bits", {{"exp", 18446744073709551615ull}}, false},
    };
}

TEST(Growth, TokenTimesAreBoundedAndFinite) {
    const std::int64_t now = 1'700'000'000;
    for (const auto& c : lifetime_cases(now)) {
        EXPECT_EQ(check_token_times(c.claims, now, 60, 24 * 3600).has_value(), c.accepted)
            << c.label;
    }
    // The lifetime is configurable, and the leeway is never more than five minutes.
    EXPECT_TRUE(check_token_times({{"exp", now + 7200}}, now, 60, 7200 - 60));
    EXPECT_FALSE(check_token_times({{"exp", now + 7200}}, now, 60, 3600));
    // The requested leeway of 100000 is cut to 300, so a token that expired 299 seconds ago still
    // passes and one that expired 301 seconds ago does not.
    EXPECT_TRUE(check_token_times({{"exp", now - 299}}, now, 100000, 3600));
    EXPECT_FALSE(check_token_times({{"exp", now - 301}}, now, 100000, 3600));
}

TEST(Growth, ARealServerRefusesTokensThatLiveTooLong) {
    ServerUnderTest srv(test_config());
    const auto now = unix_now();
    int n = 0;
    // Each case is copied because a subject is added to its claims. The subjects differ, so every
    // accepted token makes an account of its own.
    for (auto c : lifetime_cases(now)) {
        c.claims["sub"] = "life-" + std::to_string(n++);
        RawPeer peer(srv.port());
        start_sign_in(peer, sign_jwt_hs256(c.claims.dump(), "test-key"));
        // Waits for either outcome, so a wrong decision fails with the label of its case instead
        // of waiting for a message that does not come.
        const auto m = peer.expect_if([](const Msg& x) { return x.is(1, 18) || x.is(1, 13); },
                                      "account or refusal");
        EXPECT_EQ(m.is(1, 18), c.accepted) << c.label;
    }
}

TEST(Growth, ConfigurationBoundsTheLeewayAndSetsTheLifetime) {
    struct Case {
        const char* json;
        bool ok;
    };
    // The leeway bound is tested on both sides, 300 and 301, and holds for a single provider as
    // well as for the jwt section. Zero is refused for the lifetime and the channel cap, and 1e300
    // wherever it is tried.
    const Case cases[] = {
        {R"({"jwt":{"leeway_seconds":300}})", true},
        {R"({"jwt":{"leeway_seconds":301}})", false},
        {R"({"jwt":{"leeway_seconds":1e300}})", false},
        {R"({"providers":[{"issuer":"https://i.test","leeway_seconds":3600}]})", false},
        {R"({"providers":[{"issuer":"https://i.test","leeway_seconds":120}]})", true},
        {R"({"jwt":{"max_lifetime_seconds":3600}})", true},
        {R"({"jwt":{"max_lifetime_seconds":0}})", false},
        {R"({"jwt":{"max_lifetime_seconds":1e300}})", false},
        {R"({"push":{"max_per_account":5,"max_channels_per_account":2}})", true},
        {R"({"push":{"max_channels_per_account":0}})", false},
        {R"({"push":{"max_per_account":1e300}})", false},
    };
    for (const auto& c : cases) {
        bool ok = true;
        // Only std::runtime_error counts as a refusal. Another kind of exception leaves the loop
        // and fails the test.
        try {
            parse_config(c.json, ServerConfig{});
        } catch (const std::runtime_error&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << c.json;
    }
    // Being accepted does not show that a value was used, so this reads the parsed values back,
    // and then the default lifetime of a day.
    const auto c = parse_config(
        R"({"jwt":{"max_lifetime_seconds":3600},"push":{"max_per_account":5}})", ServerConfig{});
    EXPECT_EQ(c.jwt.max_lifetime_seconds, 3600);
    EXPECT_EQ(c.push.max_per_account, 5u);
    EXPECT_EQ(ServerConfig{}.jwt.max_lifetime_seconds, 24 * 3600);
}

// ---- a stranger's friend request

TEST(Growth, DecliningAStrangersRequestRemovesItAndKeepsTheirRequestsAway) {
    Storage storage(":memory:");
    const auto v = storage.create_account("", "v", PinRecord{{1}, {2}, 1}, 1, 11, 0).id;
    const auto x = storage.create_account("", "x", PinRecord{{1}, {2}, 1}, 1, 22, 0).id;
    Friends f(storage);
    using S = FriendState;
    // The expected values describe V's side after the step: the state stored for X, whether X is
    // in V's list and whether V sees X's presence.
    struct Step {
        const char* label;
        std::function<void()> act;
        std::optional<S> v_to_x;
        bool v_lists_x, v_sees_x;
    };
    // The steps build on each other and must stay in this order. Switching off a request in state
    // n_a stores rifiutato, not bloccato, and change returns the state it replaced. X's later
    // requests leave that untouched. Only V asking X lifts it, and the result is mutual at once
    // because X's side is on again from the step before.
    const Step steps[] = {
        {"X asks V", [&] { EXPECT_EQ(f.request(x, v), Friends::Request::requested); }, S::n_a, true,
         true},
        {"V declines", [&] { EXPECT_EQ(f.change(v, x, S::bloccato), S::n_a); }, S::rifiutato, false,
         false},
        {"X asks again", [&] { EXPECT_EQ(f.request(x, v), Friends::Request::unchanged); },
         S::rifiutato, false, false},
        {"X withdraws and asks again",
         [&] {
             f.change(x, v, S::bloccato);
             EXPECT_EQ(f.request(x, v), Friends::Request::unchanged);
         },
         S::rifiutato, false, false},
        {"switching off again changes nothing", [&] { EXPECT_FALSE(f.change(v, x, S::bloccato)); },
         S::rifiutato, false, false},
        {"V asks X after all", [&] { EXPECT_EQ(f.request(v, x), Friends::Request::mutual); },
         S::attivo, true, true},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(storage.friendship(v, x), s.v_to_x) << s.label;
        EXPECT_EQ(f.listed(v, x), s.v_lists_x) << s.label;
        EXPECT_EQ(f.sees_presence(v, x), s.v_sees_x) << s.label;
        // The other direction: while V does not list X, X must not see V's presence either. In the
        // other steps this line demands nothing.
        EXPECT_FALSE(f.sees_presence(x, v) && !s.v_lists_x) << s.label;
    }
}

TEST(Growth, AStrangersRequestIsDeclinedAndThenKeptAwayOnTheWire) {
    ServerUnderTest srv(test_config());
    auto victim = sign_up(srv.port(), "v", "Vera");
    auto stranger = sign_up(srv.port(), "m", "Mallory");
    auto carol = sign_up(srv.port(), "c", "Carol");

    stranger.peer->send(1, 35, {param_text("Vera")});
    const auto entry = victim.peer->expect_if(
        [&](const Msg& m) { return m.is(1, 10) && m.u64(1) == stranger.id; }, "the request");
    EXPECT_EQ(entry.byte(4), static_cast<std::uint8_t>(FriendState::n_a));
    // Its presence follows (the stranger's side is on): the last news of the stranger.
    victim.peer->expect_if([&](const Msg& m) { return m.is(1, 9) && m.u64(1) == stranger.id; },
                           "the stranger free");

    // Switching the unanswered request off declines it.
    victim.peer->send(1, 25, {param_u64(stranger.id), param_byte(2)});
    // The test polls the storage instead of waiting for a reply. The stranger may ask again only
    // once the refusal is stored, or the new request would meet one still unanswered.
    ASSERT_TRUE(pig::test::eventually([&] {
        return srv.server().storage().friendship(victim.id, stranger.id) == FriendState::rifiutato;
    }));
    // The first request and its presence have been read by now, so whatever seen holds about the
    // stranger from here on came after the refusal.
    victim.peer->seen.clear();

    // Asking again, also after withdrawing the request, reaches the victim no more. The
    // stranger's own entry for the victim comes back each time: by then it was handled.
    for (const std::uint8_t withdraw : {0, 1}) {
        stranger.peer->seen.clear();
        if (withdraw) stranger.peer->send(1, 25, {param_u64(victim.id), param_byte(2)});
        stranger.peer->send(1, 35, {param_text("Vera")});
        stranger.peer->expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == victim.id; },
                                 "handled");
    }
    // Carol's request serves as a marker. It is sent after the stranger's requests were handled,
    // so once it arrives, a message they had caused would already be in seen, and no fixed waiting
    // time is needed.
    carol.peer->send(1, 35, {param_text("Vera")});
    victim.peer->expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == carol.id; },
                           "Carol's request, sent after the stranger's");
    for (const auto& m : victim.peer->seen) {
        EXPECT_FALSE(about_friend(m, stranger.id)) << "nothing about the stranger: " << describe(m);
    }

    // The next list the victim gets holds Carol only, and the stranger does not hear of her.
    victim.peer->send_frame(net::frame_closing());
    ASSERT_TRUE(victim.peer->closed());
    // Emptied before Vera signs in again, so the check further down covers her new session and not
    // the earlier exchange.
    stranger.peer->seen.clear();
    auto again = sign_in_again(srv.port(), "v");
    again.peer->expect_if([&](const Msg& m) { return m.is(1, 10) && m.u64(1) == carol.id; },
                          "Carol in the list");
    // Carol's request is answered by asking her back, which Carol sees as Vera online; the
    // stranger, who asked earlier, would have heard of Vera's sign-in before that.
    again.peer->send(1, 35, {param_text("Carol")});
    carol.peer->expect_if([&](const Msg& m) { return m.is(1, 11) && m.u64(1) == victim.id; },
                          "Vera online for Carol");
    // A search for an unknown name is answered with 1/47. Reading up to that answer brings in
    // whatever the server had sent the stranger before it, so the loop below can check that Vera's
    // presence is absent.
    stranger.peer->send(1, 35, {param_text("Nobody")});
    stranger.peer->expect(1, 47);
    for (const auto& m : stranger.peer->seen) {
        EXPECT_FALSE((m.is(1, 11) || m.is(1, 9) || m.is(1, 20)) && m.u64(1) == victim.id)
            << describe(m);
    }
    EXPECT_FALSE(got_entry_for(*again.peer, stranger.id)) << describe(again.peer->seen);
}

}  // namespace
}  // namespace pig::server::test
