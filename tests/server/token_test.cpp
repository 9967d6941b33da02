// ID tokens of external sign-in: RS256 tokens of a configured provider (keys by "kid" from a
// JWKS file or address), the server's own HS256 tokens beside them, and the settings that
// configure providers and push.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "harness.hpp"
#include "server/command_line.hpp"
#include "server/config.hpp"
#include "server/names.hpp"
#include "server/token_verifier.hpp"
#include "services.hpp"
#include "test_wait.hpp"

namespace pig::server::test {
namespace {

using nlohmann::json;

// The clock handed to verify(), so these tests do not depend on the real time. Tests with a
// running server use unix_now() instead.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr const char* kIssuer = "https://id.example.test";
constexpr const char* kClient = "pig-app";

// Key generation is slow: one pair for the whole suite.
const TestRsaKey& key_a() {
    // Made on first use and shared from then on. The kid "a1" is also written by hand in the
    // headers below, so the two must stay the same.
    static const TestRsaKey k("a1");
    return k;
}
const TestRsaKey& key_b() {
    static const TestRsaKey k("b1");
    return k;
}

// Complete and switched on, because it has an audience. Tests change the one field they are about.
ProviderSettings provider(bool require_nonce = true) {
    ProviderSettings p;
    p.issuer = kIssuer;
    p.audiences = {kClient};
    p.jwks_uri = "https://unused.example.test/certs";
    p.require_nonce = require_nonce;
    return p;
}

TokenVerifier verifier_with(const std::string& jwks, ProviderSettings p = provider(),
                            JwtSettings hs256 = {}) {
    // The last argument supplies the key set directly, so the provider's address is not contacted.
    // The text is captured by value because the verifier outlives the caller's string.
    return TokenVerifier(hs256, {std::move(p)}, JwksFetch{},
                         [jwks](const ProviderSettings&) { return std::optional(jwks); });
}

// Acceptable at kNow: issued 10 seconds before and good for 600 seconds after. The nonce is a
// parameter because an accepted one cannot be used again.
json claims(const std::string& nonce) {
    return {{"iss", kIssuer},   {"aud", kClient},    {"sub", "user-7"},
            {"iat", kNow - 10}, {"exp", kNow + 600}, {"nonce", nonce}};
}

// For headers that do not fit the signing key; TestRsaKey::sign with claims alone writes the
// matching one.
std::string header(const std::string& alg, const std::string& kid) {
    return json{{"alg", alg}, {"typ", "JWT"}, {"kid", kid}}.dump();
}

// Each refused row departs from a good token in one respect, so its label tells which check has to
// catch it. The accepted rows show that a check does not refuse too much.
TEST(Rs256Tokens, EachCheckRefusesItsFault) {
    struct Case {
        const char* label;
        // Called with a nonce of its own for each row; with a shared one, rows after the first
        // accepted token would be refused as repeats, whatever their fault.
        std::function<std::string(const std::string& nonce)> make;
        bool accepted;
    };
    // Signs with the published key under its own kid, which leaves the claims as the sole
    // difference.
    const auto good = [](json c) { return key_a().sign(c.dump()); };
    const Case cases[] = {
        {"good", [&](const std::string& n) { return good(claims(n)); }, true},
        {"aud in an array",
         [&](const std::string& n) {
             auto c = claims(n);
             // One matching entry is enough, wherever it stands in the array.
             c["aud"] = json::array({"other", kClient});
             return good(c);
         },
         true},
        {"wrong signature (another key under the same kid)",
         [](const std::string& n) { return key_b().sign(header("RS256", "a1"), claims(n).dump()); },
         false},
        {"wrong kid",
         [](const std::string& n) { return key_a().sign(header("RS256", "zz"), claims(n).dump()); },
         false},
        {"no kid",
         [](const std::string& n) {
             return key_a().sign(json{{"alg", "RS256"}}.dump(), claims(n).dump());
         },
         false},
        {"wrong iss",
         [&](const std::string& n) {
             auto c = claims(n);
             c["iss"] = "https://evil.example.test";
             return good(c);
         },
         false},
        {"wrong aud",
         [&](const std::string& n) {
             auto c = claims(n);
             c["aud"] = "someone-else";
             return good(c);
         },
         false},
        {"no aud",
         [&](const std::string& n) {
             auto c = claims(n);
             c.erase("aud");
             return good(c);
         },
         false},
        {"expired beyond the leeway",
         [&](const std::string& n) {
             auto c = claims(n);
             // Together with the row at 59 seconds this brackets a leeway of 60: kNow - 61 is too
             // old, kNow - 59 still passes.
             c["exp"] = kNow - 61;
             return good(c);
         },
         false},
        {"expired within the leeway",
         [&](const std::string& n) {
             auto c = claims(n);
             c["exp"] = kNow - 59;
             return good(c);
         },
         true},
        {"no exp",
         [&](const std::string& n) {
             auto c = claims(n);
             c.erase("exp");
             return good(c);
         },
         false},
        {"not valid yet",
         [&](const std::string& n) {
             auto c = claims(n);
             // 120 seconds ahead is outside the 60 seconds of leeway, so clock difference does not
             // excuse it.
             c["nbf"] = kNow + 120;
             return good(c);
         },
         false},
        {"issued in the future",
         [&](const std::string& n) {
             auto c = claims(n);
             // The token is otherwise current, with its exp still in the future, so the refusal
             // has to come from iat.
             c["iat"] = kNow + 120;
             return good(c);
         },
         false},
        {"no nonce",
         [&](const std::string&) {
             auto c = claims("");
             c.erase("nonce");
             return good(c);
         },
         false},
        {"empty nonce", [&](const std::string&) { return good(claims("")); }, false},
        {"no sub",
         [&](const std::string& n) {
             auto c = claims(n);
             c.erase("sub");
             return good(c);
         },
         false},
        {"alg none",
         [](const std::string& n) {
             const auto t = key_a().sign(header("none", "a1"), claims(n).dump());
             // Cuts behind the last dot and keeps the dot itself, giving "header.claims." with an
             // empty third part, the usual form of an unsigned token.
             return t.substr(0, t.rfind('.') + 1);
         },
         false},
        {"alg none with the RS256 signature kept",
         [](const std::string& n) { return key_a().sign(header("none", "a1"), claims(n).dump()); },
         false},
        {"RS512 named in the header",
         [](const std::string& n) { return key_a().sign(header("RS512", "a1"), claims(n).dump()); },
         false},
        {"HS256 with the provider's issuer, signed with the server's key",
         [](const std::string& n) { return sign_jwt_hs256(claims(n).dump(), "server-key"); },
         false},
        {"HS256 signed with the public key as the secret",
         [](const std::string& n) { return sign_jwt_hs256(claims(n).dump(), jwks_of({&key_a()})); },
         false},
        {"not three parts", [](const std::string&) { return std::string("a.b"); }, false},
    };
    JwtSettings hs;
    // Set so that the row signed with this key carries a correct HS256 signature, and its refusal
    // cannot be put down to a wrong key.
    hs.hs256_key = "server-key";
    // One verifier serves the whole table, so the rows share its memory of used nonces.
    auto v = verifier_with(jwks_of({&key_a()}), provider(), hs);
    int row = 0;
    for (const auto& c : cases) {
        // Gives "nonce-0", "nonce-1" and so on, in row order.
        const auto id = v.verify(c.make("nonce-" + std::to_string(row++)), kNow);
        EXPECT_EQ(id.has_value(), c.accepted) << c.label;
        // The id is read only when there is one; a wrong acceptance was already reported above.
        if (id && c.accepted) {
            EXPECT_EQ(id->subject, "user-7") << c.label;
            EXPECT_EQ(id->issuer, kIssuer) << c.label;
        }
    }
}

TEST(Rs256Tokens, ANonceIsTakenOnceWhileTheTokenLives) {
    auto v = verifier_with(jwks_of({&key_a()}));
    const auto token = key_a().sign(claims("n-1").dump());
    EXPECT_TRUE(v.verify(token, kNow));
    EXPECT_FALSE(v.verify(token, kNow + 1)) << "the same token again";
    // A different subject makes a different token with its own signature, so the refusal shows
    // that the nonce itself is remembered and not the token's text.
    auto other = claims("n-1");
    other["sub"] = "user-8";
    EXPECT_FALSE(v.verify(key_a().sign(other.dump()), kNow + 2)) << "another token, same nonce";
    EXPECT_TRUE(v.verify(key_a().sign(claims("n-2").dump()), kNow + 3));

    // A refused token does not use its nonce up.
    auto late = claims("n-3");
    // The wrong audience has this token refused. The good token below then passes with the same
    // nonce, so a nonce is recorded only once the other checks have passed.
    late["aud"] = "someone-else";
    EXPECT_FALSE(v.verify(key_a().sign(late.dump()), kNow));
    EXPECT_TRUE(v.verify(key_a().sign(claims("n-3").dump()), kNow));
}

TEST(Rs256Tokens, NonceRequirementFollowsTheProvider) {
    auto c = claims("");
    c.erase("nonce");
    const auto no_nonce = key_a().sign(c.dump());
    EXPECT_FALSE(verifier_with(jwks_of({&key_a()}), provider(true)).verify(no_nonce, kNow));
    // Kept in a variable because both calls must meet the same verifier: a fresh one could not
    // have remembered the first token.
    auto relaxed = verifier_with(jwks_of({&key_a()}), provider(false));
    EXPECT_TRUE(relaxed.verify(no_nonce, kNow));
    EXPECT_TRUE(relaxed.verify(no_nonce, kNow)) << "without a nonce there is nothing to replay";
}

TEST(Rs256Tokens, AProviderWithoutAudienceIsSwitchedOff) {
    auto p = provider();
    // A provider counts as enabled only with an audience, since without one a token meant for any
    // other application would match.
    p.audiences.clear();
    auto v = verifier_with(jwks_of({&key_a()}), p);
    EXPECT_FALSE(v.enabled());
    EXPECT_FALSE(v.verify(key_a().sign(claims("n").dump()), kNow));
    // The refusal comes before any keys are loaded.
    EXPECT_EQ(v.key_loads(), 0u);
}

TEST(Rs256Tokens, TheServersOwnKeyStillSignsInItsOwnUsers) {
    JwtSettings hs;
    hs.hs256_key = "server-key";
    auto v = verifier_with(jwks_of({&key_a()}), provider(), hs);
    // This token has no iss, aud or nonce and still passes: the provider's demands do not apply to
    // the server's own HS256 tokens. Its exp, 1700000600, is kNow + 600.
    const auto id =
        v.verify(sign_jwt_hs256(R"({"sub":"g-1","exp":1700000600})", "server-key"), kNow);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->subject, "g-1");
    EXPECT_EQ(id->issuer, "") << "an HS256 account keeps the key it has today";
}

// Takes the keys from a real file through the verifier's own loading, so a test can swap the file
// between two calls.
class JwksFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("pig_jwks_" + std::to_string(::getpid()) + ".json");
        write({&key_a()});
    }
    void TearDown() override { std::filesystem::remove(path_); }
    void write(const std::vector<const TestRsaKey*>& keys) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the next verify() reads it.
        std::ofstream(path_) << jwks_of(keys);
    }
    TokenVerifier verifier() {
        auto p = provider();
        // With the address cleared, the file is the one source of keys left.
        p.jwks_uri.clear();
        p.jwks_file = path_.string();
        return TokenVerifier({}, {p}, JwksFetch{});
    }
    std::filesystem::path path_;
};

TEST_F(JwksFile, KeysAreReadOnceAndAgainForAnUnknownKidAtMostEveryMinute) {
    // Loads are spaced by the time passed to verify(). The first is at kNow; an unknown kid at
    // kNow + 30 comes too early and is refused from the cached keys, while at kNow + 61 the minute
    // is over and the file is read again.
    auto v = verifier();
    EXPECT_TRUE(v.verify(key_a().sign(claims("f1").dump()), kNow));
    EXPECT_TRUE(v.verify(key_a().sign(claims("f2").dump()), kNow + 5));
    EXPECT_EQ(v.key_loads(), 1u) << "cached";

    write({&key_a(), &key_b()});  // the provider rotates its keys
    EXPECT_FALSE(v.verify(key_b().sign(claims("f3").dump()), kNow + 30))
        << "a reload within the minute is not tried";
    EXPECT_EQ(v.key_loads(), 1u);
    // A new token with a new nonce, so the result rests on the reload alone.
    EXPECT_TRUE(v.verify(key_b().sign(claims("f4").dump()), kNow + 61));
    EXPECT_EQ(v.key_loads(), 2u);
    EXPECT_TRUE(v.verify(key_a().sign(claims("f5").dump()), kNow + 62)) << "known kid: no load";
    EXPECT_EQ(v.key_loads(), 2u);
}

TEST_F(JwksFile, KeysThatCannotSignAreLeftOut) {
    // Each key is sound except for one field: the first is marked for encryption, the second for
    // another algorithm. Both tokens are signed correctly, so they can fail only because their key
    // was not taken in.
    auto enc = json::parse(key_b().jwk());
    enc["use"] = "enc";
    auto other_alg = json::parse(key_a().jwk());
    other_alg["alg"] = "RS384";
    std::ofstream(path_) << json{{"keys", {enc, other_alg}}}.dump();
    auto v = verifier();
    EXPECT_FALSE(v.verify(key_b().sign(claims("e1").dump()), kNow));
    EXPECT_FALSE(v.verify(key_a().sign(claims("e2").dump()), kNow));

    const TestRsaKey small("s1", 1024);
    // The file now holds just the small key. The check runs at kNow + 61 because an earlier one
    // would be answered from the old set, and the refusal would say nothing about key size.
    write({&small});
    EXPECT_FALSE(v.verify(small.sign(claims("e3").dump()), kNow + 61)) << "keys under 2048 bits";
}

TEST(JwksAddress, KeysComeFromTheAddressWithLimits) {
    TinyHttp http;
    http.reply(200, jwks_of({&key_a()}));
    auto p = provider();
    p.jwks_uri = http.url("/certs");
    // The limit is lowered to 64 KiB so that a body can exceed it cheaply; the "too large" row
    // builds on the same value.
    JwksFetch fetch;
    fetch.max_bytes = 64 * 1024;
    TokenVerifier v({}, {p}, fetch);
    EXPECT_TRUE(v.verify(key_a().sign(claims("h1").dump()), kNow));
    EXPECT_TRUE(v.verify(key_a().sign(claims("h2").dump()), kNow + 1));
    // Two tokens, one request: the second finds its kid in the set fetched for the first.
    EXPECT_EQ(http.requests(), 1) << "the keys are cached";

    struct Case {
        const char* label;
        int status;
        std::string body;
    };
    // The first two bodies do contain key b, so its token would be accepted if the status or the
    // size were ignored. The padding is 65536 spaces, which leaves the JSON valid, so size is its
    // one fault.
    const Case failures[] = {
        {"not found", 404, jwks_of({&key_b()})},
        {"too large", 200, jwks_of({&key_b()}) + std::string(fetch.max_bytes, ' ')},
        {"not JSON", 200, "<html>"},
    };
    std::int64_t t = kNow;
    // Raised twice per round, giving the nonces hf0, hk1, hf2, hk3 and so on, with no repeats.
    int row = 0;
    for (const auto& c : failures) {
        http.reply(c.status, c.body);
        // Moves past the minute between loads, so each row really fetches: kNow + 61, + 122 and +
        // 183. All stay below the tokens' exp at kNow + 600.
        t += 61;
        const int before = http.requests();
        EXPECT_FALSE(v.verify(key_b().sign(claims("hf" + std::to_string(row++)).dump()), t))
            << c.label;
        // Exactly one more: the unknown kid caused a fetch, and a failed fetch is not repeated at
        // once.
        EXPECT_EQ(http.requests(), before + 1) << c.label;
        // A failed load must not empty the cache, or one bad answer from the provider would lock
        // out everyone whose key is already known.
        EXPECT_TRUE(v.verify(key_a().sign(claims("hk" + std::to_string(row++)).dump()), t))
            << c.label << ": the keys loaded before stay";
    }
    http.reply(200, jwks_of({&key_a(), &key_b()}));
    // At kNow + 244 the next load succeeds, so earlier failures do not block a provider for good.
    EXPECT_TRUE(v.verify(key_b().sign(claims("h3").dump()), t + 61));
}

TEST(JwksAddress, AnAddressThatDoesNotAnswerRefusesTheToken) {
    auto p = provider();
    // free_port() has closed its socket again, so the connection is refused straight away instead
    // of running into the timeout.
    p.jwks_uri = "http://127.0.0.1:" + std::to_string(free_port()) + "/certs";
    TokenVerifier v({}, {p}, JwksFetch{});
    EXPECT_FALSE(v.verify(key_a().sign(claims("x1").dump()), kNow));
    // A load counts when it is tried, whether or not it brings keys.
    EXPECT_EQ(v.key_loads(), 1u);
}

// The server end to end: login_ext with a provider's token, keys fetched over HTTP.
TEST(Rs256Tokens, SignInThroughTheServer) {
    // Declared before the server and so destroyed after it: the key address stays answered for as
    // long as the server can ask.
    TinyHttp http;
    http.reply(200, jwks_of({&key_a()}));
    auto config = test_config();
    auto p = provider();
    p.jwks_uri = http.url("/certs");
    // Replaces the built-in list, leaving this provider as the only one.
    config.providers = {p};
    ServerUnderTest srv(config);

    // The running server goes by the real clock, so the fixed times in claims() are overwritten
    // with current ones.
    const auto now = unix_now();
    auto token = [&](const std::string& nonce) {
        auto c = claims(nonce);
        c["iat"] = now;
        c["exp"] = now + 600;
        return key_a().sign(c.dump());
    };
    // The account id of a sign-in, or 0 when it was refused.
    auto sign_in = [&](const std::string& t) -> std::uint64_t {
        // A new connection and session for each attempt, so that no sign-in builds on the state of
        // the one before.
        RawPeer peer(srv.port());
        peer.open_session();
        peer.send(1, 33, {net::param_text("ENGLISH")});
        peer.send(1, 31, {net::param_u64(15)});
        peer.send(1, 36, {net::param_text(t)});
        // Waits for either answer, so a refusal comes back as 0 at once and does not have to run
        // into a timeout.
        const auto m = peer.expect_if([](const Msg& x) { return x.is(1, 18) || x.is(1, 13); },
                                      "account or refusal");
        return m.is(1, 18) ? m.u64(1) : 0;
    };
    // Kept in a variable because the same text is presented again below.
    const auto first = token("e2e-1");
    const auto id = sign_in(first);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(sign_in(token("e2e-2")), id) << "the same provider account";
    EXPECT_EQ(sign_in(first), 0u) << "a token presented twice";
    // Same subject, but signed with the server's own key and without an issuer. Accounts are found
    // by issuer and subject together, so this has to be another one.
    const auto own = sign_in(sign_jwt_hs256(
        R"({"sub":"user-7","exp":)" + std::to_string(unix_now() + 3600) + "}", "test-key"));
    EXPECT_NE(own, 0u);
    EXPECT_NE(own, id) << "the test key's user-7 is not the provider's user-7";
    // The provider sign-ins share one fetched key set, and the HS256 token needs none.
    EXPECT_EQ(http.requests(), 1);
}

// A server whose provider's keys are held back by `http` until the test lets them go.
ServerConfig keys_held_back(TinyHttp& http) {
    http.reply(200, jwks_of({&key_a()}));
    // Held before the server exists, so even its first request for keys gets stuck.
    http.hold(true);
    auto config = test_config();
    // Far longer than the test holds the answer, so the fetch does not give up by itself and turn
    // the wait into a refusal.
    config.jwks.timeout = std::chrono::milliseconds(60000);
    auto p = provider();
    p.jwks_uri = http.url("/certs");
    config.providers = {p};
    return config;
}

// The sign-in of a new provider account, sent on a new session of `peer`.
void start_provider_sign_in(RawPeer& peer, const std::string& nonce) {
    // Sends without reading an answer, since none can come while the keys are held. The caller
    // waits for it after letting them go.
    peer.open_session();
    peer.send(1, 33, {net::param_text("ENGLISH")});
    peer.send(1, 31, {net::param_u64(15)});
    auto c = claims(nonce);
    // Current times, because the token is checked by the running server's clock.
    c["iat"] = unix_now();
    c["exp"] = unix_now() + 600;
    peer.send(1, 36, {net::param_text(key_a().sign(c.dump()))});
}

// A provider whose keys are slow to come holds up only the sign-in that needs them.
TEST(Rs256Tokens, WaitingForKeysStallsNoOtherSession) {
    TinyHttp http;
    auto config = keys_held_back(http);
    config.threads = 1;  // one connection thread: it must not be the one that waits
    ServerUnderTest srv(config);

    RawPeer waiting(srv.port());
    start_provider_sign_in(waiting, "slow-1");
    // The request has to reach the key server first. Without this wait the guest might be served
    // before the other sign-in has begun to block, and the test would prove nothing.
    ASSERT_TRUE(pig::test::eventually([&] { return http.requests() == 1; }));

    RawPeer guest(srv.port());
    guest.open_session();
    guest.sign_in_guest("Gina");  // answered while the keys are still on their way

    // The stuck sign-in now gets its keys and completes on the connection that has been open all
    // along.
    http.hold(false);
    EXPECT_NE(waiting.expect(1, 18).u64(1), 0u);
    waiting.expect(1, 21);  // a new account chooses its name
}

// A client that closes its session while its sign-in waits for the keys still has what it sent
// before the close carried out (an account's deletion after a fresh sign-in, here its name).
TEST(Rs256Tokens, ACloseWaitsForTheRequestsSentBeforeIt) {
    TinyHttp http;
    ServerUnderTest srv(keys_held_back(http));

    RawPeer peer(srv.port());
    start_provider_sign_in(peer, "close-1");
    // Sent right behind the sign-in, when the session has no account yet: the server has to keep
    // it in line until the keys arrive.
    peer.send(1, 39, {net::param_text("Nora")});
    ASSERT_TRUE(pig::test::eventually([&] { return http.requests() == 1; }));
    // The order matters: the fetch is under way, then the close arrives, and only then are the
    // keys let go. The server thus sees the close with two requests still unfinished.
    peer.send_frame(net::frame_closing());
    http.hold(false);
    // The session is closing, so there is no reply to wait for, and the result is looked up in the
    // server's storage instead.
    EXPECT_TRUE(pig::test::eventually(
        [&] { return srv.server().storage().account_by_name_key(name_key("Nora")).has_value(); }));
}

// ---- settings

TEST(ProviderSettings, DefaultsAreTheRealProvidersSwitchedOff) {
    const ServerConfig c;
    ASSERT_EQ(c.providers.size(), 2u);
    EXPECT_EQ(c.providers[0].issuer, "https://accounts.google.com");
    EXPECT_EQ(c.providers[0].jwks_uri, "https://www.googleapis.com/oauth2/v3/certs");
    EXPECT_EQ(c.providers[1].issuer, "https://appleid.apple.com");
    EXPECT_EQ(c.providers[1].jwks_uri, "https://appleid.apple.com/auth/keys");
    // They have an issuer and an address but no audience, which is what keeps them off until the
    // settings name one.
    for (const auto& p : c.providers) {
        EXPECT_FALSE(p.enabled()) << p.issuer;
        EXPECT_TRUE(p.require_nonce) << p.issuer;
    }
    EXPECT_FALSE(c.push.enabled());
    EXPECT_EQ(c.push.device_prefix, "pig/device/");
    EXPECT_EQ(c.push.broadcast_topic, "pig/all");
    EXPECT_EQ(c.push.max_age_seconds, 86400);
    EXPECT_EQ(c.push.available_interval, Millis(600000));
}

TEST(ProviderSettings, FileEntriesMergeByIssuer) {
    // An entry whose issuer is already listed changes just the fields it gives, and a new issuer
    // goes to the end. The first entry thus lands on index 0 and the local one on index 2, behind
    // the two defaults.
    const auto c = parse_config(R"({
        "providers": [
            {"issuer": "https://accounts.google.com", "audience": "g.apps"},
            {"issuer": "http://127.0.0.1:9/", "audience": ["a", "b"], "jwks_file": "/k.json",
             "require_nonce": false, "leeway_seconds": 5}
        ],
        "jwks": {"timeout_seconds": 2, "max_bytes": 4096, "min_reload_seconds": 30},
        "push": {"url": "mqtt://127.0.0.1:1884", "device_prefix": "d/", "broadcast_topic": "all",
                 "max_age_seconds": 60, "available_interval_seconds": 1.5}
    })",
                                ServerConfig{});
    ASSERT_EQ(c.providers.size(), 3u);
    EXPECT_TRUE(c.providers[0].enabled());
    // A single string is taken as a list of one.
    EXPECT_EQ(c.providers[0].audiences, std::vector<std::string>{"g.apps"});
    EXPECT_EQ(c.providers[0].jwks_uri, "https://www.googleapis.com/oauth2/v3/certs") << "kept";
    EXPECT_FALSE(c.providers[1].enabled()) << "Apple untouched";
    const auto& local = c.providers[2];
    EXPECT_EQ(local.audiences, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(local.jwks_file, "/k.json");
    EXPECT_FALSE(local.require_nonce);
    EXPECT_EQ(local.leeway_seconds, 5);
    EXPECT_EQ(c.jwks.timeout, Millis(2000));
    EXPECT_EQ(c.jwks.max_bytes, 4096u);
    EXPECT_EQ(c.jwks.min_reload_seconds, 30);
    EXPECT_EQ(c.push.url, "mqtt://127.0.0.1:1884");
    EXPECT_EQ(c.push.device_prefix, "d/");
    EXPECT_EQ(c.push.broadcast_topic, "all");
    EXPECT_EQ(c.push.max_age_seconds, 60);
    // Given as 1.5 seconds: fractions are allowed and kept as milliseconds.
    EXPECT_EQ(c.push.available_interval, Millis(1500));
}

TEST(ProviderSettings, MistakesAreRefused) {
    // All are well-formed JSON, so it is the checks on content that must refuse them: wrong types,
    // a missing issuer, an empty audience, an unknown key, a wrong scheme, a limit that is too
    // small. "#" and "+" are MQTT wildcards, which are not allowed in a topic one publishes to.
    for (const char* bad : {
             R"({"providers": {"issuer": "x"}})",
             R"({"providers": [{"audience": "a"}]})",
             R"({"providers": [{"issuer": "x", "audience": 3}]})",
             R"({"providers": [{"issuer": "x", "audience": [""]}]})",
             R"({"providers": [{"issuer": "x", "jwks_uri": "file:///etc/passwd"}]})",
             R"({"providers": [{"issuer": "x", "require_nonce": "yes"}]})",
             R"({"providers": [{"issuer": "x", "colour": "red"}]})",
             R"({"push": {"url": "http://broker"}})",
             R"({"push": {"broadcast_topic": "pig/#"}})",
             R"({"push": {"device_prefix": "pig/+/"}})",
             R"({"jwks": {"max_bytes": 10}})",
         }) {
        EXPECT_THROW(parse_config(bad, ServerConfig{}), std::runtime_error) << bad;
    }
}

TEST(ProviderSettings, MqttAddresses) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        std::uint16_t port;
    };
    // A missing port means 1883, and the brackets around an IPv6 address are not part of the host.
    // 65536 is one more than 16 bits hold, and "12x" shows that the port must be digits to its
    // end.
    const Case cases[] = {
        {"mqtt://127.0.0.1:1884", true, "127.0.0.1", 1884},
        {"mqtt://broker.example", true, "broker.example", 1883},
        {"mqtt://[::1]:1999", true, "::1", 1999},
        {"mqtt://", false, "", 0},
        {"mqtt://host:", false, "", 0},
        {"mqtt://host:0", false, "", 0},
        {"mqtt://host:65536", false, "", 0},
        {"mqtt://host:12x", false, "", 0},
        {"mqtt://host/path", false, "", 0},
        {"mqtts://host:1", false, "", 0},
        {"tcp://host:1", false, "", 0},
    };
    for (const auto& c : cases) {
        const auto a = parse_mqtt_url(c.url);
        // Ends the test on a mismatch, so the address is not read where there is none; rows that
        // are rightly refused are skipped below.
        ASSERT_EQ(a.has_value(), c.ok) << c.url;
        if (!a) continue;
        EXPECT_EQ(a->host, c.host) << c.url;
        EXPECT_EQ(a->port, c.port) << c.url;
    }
}

CommandLine run(std::vector<std::string> args, std::string* err_text = nullptr) {
    // Inserted before the pointers are collected, because a change to the vector would leave them
    // dangling. The parser expects the program's name first, as in main.
    args.insert(args.begin(), "pig-server");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    auto r = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    if (err_text) *err_text = err.str();
    return r;
}

TEST(ProviderSettings, CommandLineProvidersAndPush) {
    // A repeated audience within one --provider adds to the list, and a repeated --provider adds
    // or merges an entry. The rule is that of the settings file: the known issuer keeps index 1
    // and its key address, the new one becomes index 2.
    const auto r =
        run({"--port", "0", "--db", ":memory:", "--provider",
             "issuer=https://appleid.apple.com,audience=app.one,audience=app.two", "--provider",
             "issuer=http://127.0.0.1:5/,audience=x,jwks_file=/tmp/k.json,"
             "require_nonce=false",
             "--push", "mqtt://127.0.0.1:1999"});
    ASSERT_TRUE(r.config);
    const auto& ps = r.config->providers;
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_EQ(ps[1].audiences, (std::vector<std::string>{"app.one", "app.two"}));
    EXPECT_EQ(ps[1].jwks_uri, "https://appleid.apple.com/auth/keys");
    EXPECT_EQ(ps[2].jwks_file, "/tmp/k.json");
    EXPECT_FALSE(ps[2].require_nonce);
    EXPECT_EQ(r.config->push.url, "mqtt://127.0.0.1:1999");

    // Each pair is added to arguments that are valid without it, so the failure belongs to the
    // pair: a wrong scheme, no issuer, a field without a value, a word that is not a boolean.
    for (const std::vector<std::string>& bad : {
             std::vector<std::string>{"--push", "http://127.0.0.1:1"},
             std::vector<std::string>{"--provider", "audience=x"},
             std::vector<std::string>{"--provider", "issuer=x,audience"},
             std::vector<std::string>{"--provider", "issuer=x,require_nonce=maybe"},
         }) {
        std::vector<std::string> args{"--port", "0", "--db", ":memory:"};
        args.insert(args.end(), bad.begin(), bad.end());
        std::string err;
        const auto failed = run(args, &err);
        EXPECT_FALSE(failed.config) << bad.back();
        // A usage mistake gives no configuration, status 2 and a message on the error stream, so a
        // caller can tell it from a normal end.
        EXPECT_EQ(failed.exit_status, 2) << bad.back();
        EXPECT_FALSE(err.empty()) << bad.back();
    }
}

}  // namespace
}  // namespace pig::server::test
