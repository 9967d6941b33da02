/*
 * Tests the account side of the server from the bottom up: name cleaning and folding, token
 * verification, PIN records, random values and the attempt limiter, then sign-in, sign-up and
 * friendships, and last the config parser. The pure functions are mostly driven by tables whose
 * label is printed on failure. The account and friendship tests share a fixture that gives each
 * test its own Storage and config. Time is passed in as a value wherever expiry or a window
 * matters, so the results do not depend on the real clock.
 */
#include "server/accounts.hpp"

#include <gtest/gtest.h>

#include "server/config.hpp"
#include "server/friends.hpp"
#include "server/jwt.hpp"
#include "server/names.hpp"
#include "server/random.hpp"

namespace pig::server {
namespace {

// An expected value of nullopt means the name is refused; otherwise it is the exact cleaned text.
struct NameCase {
    const char* label;
    std::string input;
    std::optional<std::string> expected;
};

TEST(Names, CleaningTable) {
    const std::string twenty(20, 'x');
    std::string twenty_emoji;
    // Four bytes each, so the string is 80 bytes long but 20 code points; a limit counted in bytes
    // would refuse it.
    for (int i = 0; i < 20; ++i) twenty_emoji += "\xF0\x9F\x8E\xB2";  // U+1F3B2 game die
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x85b" would be read as one oversized escape. The nul case passes a length of 3, since a
    // plain C string would end at the zero byte.
    const NameCase cases[] = {
        {"plain", "Anna", "Anna"},
        {"trimmed", "  Anna \t", "Anna"},
        {"inner space kept", "Anna Maria", "Anna Maria"},
        {"ideographic space trimmed",
         "\xE3\x80\x80"
         "Bo\xE3\x80\x80",
         "Bo"},
        {"empty", "", std::nullopt},
        {"only blanks", "   ", std::nullopt},
        {"twenty characters", twenty, twenty},
        {"twenty-one characters", twenty + "x", std::nullopt},
        {"twenty after trimming", "  " + twenty + "  ", twenty},
        {"counted in code points", twenty_emoji, twenty_emoji},
        {"accented", "Jos\xC3\xA9", "Jos\xC3\xA9"},
        {"inner tab", "a\tb", std::nullopt},
        {"nul", std::string("a\0b", 3), std::nullopt},
        {"escape", "a\x1b[31m", std::nullopt},
        {"C1 control",
         "a\xC2\x85"
         "b",
         std::nullopt},
        {"malformed UTF-8", "a\xC3", std::nullopt},
        {"overlong UTF-8", "\xC0\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_name(c.input), c.expected) << c.label;
    }
}

TEST(Names, KeysFoldCaseAndCompatibilityForms) {
    EXPECT_EQ(name_key("Anna"), name_key("aNNA"));
    EXPECT_EQ(name_key("anna"), name_key("\xEF\xBD\x81nna"));  // fullwidth a
    // Sharp s folds to two letters, so six characters and seven give the same key. A fold that
    // maps one character to one character would miss this.
    EXPECT_EQ(name_key("Stra\xC3\x9F"
                       "e"),
              name_key("STRASSE"));                                // sharp s
    EXPECT_EQ(name_key("Jos\xC3\xA9"), name_key("Jose\xCC\x81"));  // composed/decomposed
    EXPECT_NE(name_key("Anna"), name_key("Anne"));
}

// Fixed "now" for the token tests. The literal exp 1700000600 used in several tokens is this value
// plus 600 seconds.
constexpr std::int64_t kNow = 1'700'000'000;

// extra is pasted straight after the exp number, so it has to begin with its own comma to keep the
// JSON valid.
std::string claims(std::int64_t exp, const std::string& extra = "") {
    return R"({"sub":"user-1","iss":"pig-auth","exp":)" + std::to_string(exp) + extra + "}";
}

// Joins the three parts without signing. The signature is used as given, so it must already be
// base64url text; this allows headers that sign_jwt_hs256 gives no way to ask for.
std::string forge(const std::string& header_json, const std::string& claims_json,
                  const std::string& signature) {
    return base64url_encode(header_json) + "." + base64url_encode(claims_json) + "." + signature;
}

struct JwtCase {
    const char* label;
    std::string token;
    bool accepted;
};

TEST(Jwt, VerificationTable) {
    JwtSettings settings;
    settings.hs256_key = "secret-key";
    settings.issuer = "pig-auth";
    // The leeway is tested from both sides: a token that expired 31 seconds ago is refused and one
    // that expired 29 seconds ago passes. The nbf case lies 60 seconds ahead, beyond the leeway.
    settings.leeway_seconds = 30;
    const std::string good = sign_jwt_hs256(claims(kNow + 600), settings.hs256_key);
    std::string tampered = good;
    // Changes the third character of the payload. The payload starts with {"s, encoded as "eyJz",
    // so J becomes K: still a legal base64url character, but the signature no longer fits the
    // text.
    tampered[tampered.find('.') + 3] ^= 1;
    const std::string none_alg = forge(R"({"alg":"none"})", claims(kNow + 600), "");
    // Carries the real signature of the good token, so the refusal cannot be put down to an empty
    // third part.
    const std::string none_alg_with_sig =
        forge(R"({"alg":"none"})", claims(kNow + 600), good.substr(good.rfind('.') + 1));
    const JwtCase cases[] = {
        {"valid", good, true},
        {"wrong key", sign_jwt_hs256(claims(kNow + 600), "other-key"), false},
        {"tampered payload", tampered, false},
        {"alg none, no signature", none_alg, false},
        {"alg none, copied signature", none_alg_with_sig, false},
        {"expired", sign_jwt_hs256(claims(kNow - 31), settings.hs256_key), false},
        {"expired within leeway", sign_jwt_hs256(claims(kNow - 29), settings.hs256_key), true},
        {"not yet valid",
         sign_jwt_hs256(claims(kNow + 600, R"(,"nbf":)" + std::to_string(kNow + 60)),
                        settings.hs256_key),
         false},
        {"no exp", sign_jwt_hs256(R"({"sub":"u","iss":"pig-auth"})", settings.hs256_key), false},
        {"no sub", sign_jwt_hs256(R"({"iss":"pig-auth","exp":1700000600})", settings.hs256_key),
         false},
        {"empty sub",
         sign_jwt_hs256(R"({"sub":"","iss":"pig-auth","exp":1700000600})", settings.hs256_key),
         false},
        {"other issuer",
         sign_jwt_hs256(R"({"sub":"u","iss":"evil","exp":1700000600})", settings.hs256_key), false},
        {"claims not JSON", sign_jwt_hs256("not json", settings.hs256_key), false},
        {"two parts", good.substr(0, good.rfind('.')), false},
        {"four parts", good + ".x", false},
        {"padded base64", good + "=", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify_jwt(c.token, settings, kNow).has_value(), c.accepted) << c.label;
    }
    EXPECT_EQ(verify_jwt(good, settings, kNow)->subject, "user-1");
}

TEST(Jwt, WithoutAKeyEveryTokenIsRefused) {
    JwtSettings none;
    EXPECT_FALSE(verify_jwt(sign_jwt_hs256(claims(kNow + 600), ""), none, kNow));
}

TEST(Jwt, AudienceMayBeAStringOrAList) {
    JwtSettings s;
    s.hs256_key = "k";
    s.audience = "pig";
    // aud is raw JSON, so the caller supplies the quotes or brackets. No issuer is set in these
    // settings, and tokens without iss are accepted.
    const auto tok = [&](const std::string& aud) {
        return sign_jwt_hs256(R"({"sub":"u","exp":1700000600,"aud":)" + aud + "}", "k");
    };
    EXPECT_TRUE(verify_jwt(tok(R"("pig")"), s, kNow));
    EXPECT_TRUE(verify_jwt(tok(R"(["x","pig"])"), s, kNow));
    EXPECT_FALSE(verify_jwt(tok(R"("other")"), s, kNow));
    // Once an audience is configured, a token that names none is refused as well.
    EXPECT_FALSE(verify_jwt(sign_jwt_hs256(R"({"sub":"u","exp":1700000600})", "k"), s, kNow));
}

TEST(Jwt, Base64UrlRoundTripsEveryLength) {
    std::string data;
    // The check comes before the append, so lengths 0 to 69 are covered, with each remainder
    // modulo 3 and so each form of the last group. Steps of 37 spread the byte values past 127.
    for (int n = 0; n < 70; ++n) {
        EXPECT_EQ(base64url_decode(base64url_encode(data)), data) << n;
        data.push_back(static_cast<char>(n * 37));
    }
    EXPECT_FALSE(base64url_decode("A"));     // impossible length
    EXPECT_FALSE(base64url_decode("AB+/"));  // standard alphabet, not url-safe
    // Two characters hold 12 bits: one byte and four left over. B is 000001, so the leftover bits
    // are 0001; accepting them would let several texts decode to the same byte.
    EXPECT_FALSE(base64url_decode("AB"));    // non-zero trailing bits... "AB" leaves bits set
}

TEST(Pins, DigestsAreSaltedAndOnlyTheRightPinMatches) {
    const auto a = make_pin_record(123456, 50);
    const auto b = make_pin_record(123456, 50);
    // The same PIN gives different records, so equal PINs cannot be spotted by comparing stored
    // hashes.
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
    EXPECT_TRUE(pin_matches(a, 123456));
    EXPECT_FALSE(pin_matches(a, 123457));
    EXPECT_FALSE(pin_matches(a, -123456));
    // A hash of the wrong length must count as no match, even though the bytes that remain are
    // correct.
    PinRecord broken = a;
    broken.hash.pop_back();
    EXPECT_FALSE(pin_matches(broken, 123456));
}

// The lower bound of 100000 rules out PINs that would lose a leading zero when kept as a number. A
// token is 32 hex digits of four bits each, which makes the 128 bits.
TEST(Random, PinsHaveSixDigitsAndTokensAre128Bits) {
    for (int i = 0; i < 2000; ++i) {
        const auto p = random_pin();
        ASSERT_GE(p, 100000);
        ASSERT_LE(p, 999999);
    }
    const auto t = random_token128();
    EXPECT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(random_token128(), t);
    EXPECT_NE(random_link_code(), 0u);
}

TEST(Limiter, FailuresAreLimitedPerAddressAndSlowPerAccountWithinTheWindow) {
    using namespace std::chrono_literals;
    // As the steps below show, 3 failures block an account at one address, 5 block an address
    // across accounts, and failures count for 60 seconds.
    AttemptLimiter lim({3, 5, Millis(60'000), Millis(1000)});
    const auto t0 = AttemptLimiter::Clock::time_point{} + 1000h;
    // Each allowed reserve is closed by settle, which records the outcome, or by release, which
    // records none. A failed ASSERT_TRUE leaves only this lambda, so the test itself would carry
    // on.
    const auto fail = [&](std::uint64_t account, const std::string& address) {
        ASSERT_TRUE(lim.reserve(account, address, t0).allowed()) << account << " " << address;
        lim.settle(account, address, false, t0);
    };
    for (int i = 0; i < 3; ++i) fail(1, "10.0.0.1");
    EXPECT_FALSE(lim.reserve(1, "10.0.0.1", t0).allowed()) << "the failing address waits";
    EXPECT_TRUE(lim.reserve(1, "10.0.0.2", t0).allowed()) << "another address is served";
    lim.release(1, "10.0.0.2");
    // Account 1 has left three failures on this address. This one makes four and account 3 makes
    // five, so account 4 is refused here without having failed before.
    EXPECT_TRUE(lim.reserve(2, "10.0.0.1", t0).allowed());
    lim.settle(2, "10.0.0.1", false, t0);
    fail(3, "10.0.0.1");
    EXPECT_EQ(lim.reserve(4, "10.0.0.1", t0).verdict, AttemptLimiter::Verdict::address_limited)
        << "address limit across accounts";
    EXPECT_TRUE(lim.reserve(4, "10.0.0.9", t0).allowed());
    lim.release(4, "10.0.0.9");
    EXPECT_TRUE(lim.reserve(1, "10.0.0.1", t0 + 61s).allowed()) << "the window slides";
    lim.release(1, "10.0.0.1");
    // Everything recorded at t0 is now older than the window and no reservation is open, so the
    // sweep leaves nothing tracked.
    lim.sweep(t0 + 61s);
    EXPECT_EQ(lim.tracked(), 0u);

    // Two failures, a success, two failures. Without the success clearing the count, the fourth
    // failure could not even be reserved; with it the count stands at 2 of 3. The address sees
    // four failures at most, below its limit of 5.
    fail(7, "a");
    fail(7, "a");
    ASSERT_TRUE(lim.reserve(7, "a", t0).allowed());
    lim.settle(7, "a", true, t0);
    fail(7, "a");
    fail(7, "a");
    EXPECT_TRUE(lim.reserve(7, "a", t0).allowed()) << "a correct PIN forgives the account";
}

// GoogleTest builds a new fixture for each test, so accounts and settings never carry over from
// one test to the next.
class Service : public ::testing::Test {
  protected:
    Service() {
        config_.jwt.hs256_key = "k";
        config_.pin_iterations = 10;
    }
    ServerConfig config_;
    Storage storage_{":memory:"};
};

TEST_F(Service, ExternalSignInCreatesOnceThenFindsTheSameAccountWithAFreshPin) {
    AccountService svc(storage_, config_);
    const auto token = sign_jwt_hs256(R"({"sub":"g-42","iss":"x","exp":1700000600})", "k");
    // verify_external gives an empty optional for a bad token, so its result may be dereferenced
    // only because this token is known to be valid.
    const auto first = svc.complete_external(*svc.verify_external(token, kNow), kNow);
    EXPECT_TRUE(first.created);
    EXPECT_NE(first.account.link_code, 0u);
    EXPECT_GT(first.account.auth, 0);
    const auto again = svc.complete_external(*svc.verify_external(token, kNow), kNow);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.account.id, first.account.id);
    EXPECT_EQ(again.account.link_code, first.account.link_code);
    // Each sign-in issues a new PIN and replaces the stored record, while the account id and link
    // code stay the same.
    const auto rec = storage_.pin_record(first.account.id);
    EXPECT_TRUE(pin_matches(*rec, again.pin));
    // PINs are random and two draws may coincide, so the old one is tested only when it differs.
    if (again.pin != first.pin) {
        EXPECT_FALSE(pin_matches(*rec, first.pin));
    }
    EXPECT_FALSE(
        svc.verify_external(sign_jwt_hs256(R"({"sub":"g","exp":1700000600})", "bad"), kNow));
}

TEST_F(Service, SignUpChecksNameRulesAndUniqueness) {
    AccountService svc(storage_, config_);
    const auto a = storage_.create_account("", "", make_pin_record(1, 10), 1, 1, 0);
    const auto b = storage_.create_account("", "", make_pin_record(2, 10), 1, 2, 0);
    std::string stored;
    // The cleaned name is what gets stored and handed back. Uniqueness then goes by the folded
    // key, which is why "ZOE" is taken.
    EXPECT_EQ(svc.sign_up(a.id, "  Zoe  ", &stored), AccountService::NameResult::ok);
    EXPECT_EQ(stored, "Zoe");
    EXPECT_EQ(svc.sign_up(b.id, "ZOE", &stored), AccountService::NameResult::taken);
    EXPECT_EQ(svc.sign_up(b.id, "", &stored), AccountService::NameResult::invalid);
    EXPECT_EQ(svc.sign_up(b.id, std::string(21, 'z'), &stored),
              AccountService::NameResult::invalid);
    EXPECT_EQ(svc.sign_up(999, "Nobody", &stored), AccountService::NameResult::no_account);
    // None of the refused attempts may leave a name behind on the account.
    EXPECT_EQ(storage_.account(b.id)->name, "");
}

// Friendship state machine: each step acts and then checks both rows.
struct FriendStep {
    const char* label;
    std::function<void(Friends&, std::uint64_t a, std::uint64_t b)> act;
    // The state each side holds about the other, as two separate rows. A request writes both:
    // attivo for the asker and n_a for the other.
    std::optional<FriendState> a_to_b, b_to_a;
    // Presence follows the row of the person being seen: A sees B when B's row for A is attivo,
    // whatever A's own row says. Inviting needs both rows attivo, so one flag serves both
    // directions.
    bool a_sees_b, b_sees_a, may_invite;
};

TEST_F(Service, FriendshipStateMachine) {
    const auto a = storage_.create_account("", "", make_pin_record(1, 10), 1, 11, 0).id;
    const auto b = storage_.create_account("", "", make_pin_record(2, 10), 1, 22, 0).id;
    Friends f(storage_);
    using S = FriendState;
    // The steps share one Storage and each starts where the previous one ended, so their order
    // matters and one failure can cause later ones. change returns the state it replaced, or
    // nothing when it refuses.
    const FriendStep steps[] = {
        {"A asks B",
         [](Friends& f, auto a, auto b) {
             EXPECT_EQ(f.request(a, b), Friends::Request::requested);
         },
         S::attivo, S::n_a, false, true, false},
        {"A asks again",
         [](Friends& f, auto a, auto b) {
             EXPECT_EQ(f.request(a, b), Friends::Request::unchanged);
         },
         S::attivo, S::n_a, false, true, false},
        {"B cannot choose n_a",
         [](Friends& f, auto a, auto b) { EXPECT_FALSE(f.change(b, a, S::n_a)); }, S::attivo,
         S::n_a, false, true, false},
        {"B accepts",
         [](Friends& f, auto a, auto b) { EXPECT_EQ(f.change(b, a, S::attivo), S::n_a); },
         S::attivo, S::attivo, true, true, true},
        {"B blocks",
         [](Friends& f, auto a, auto b) { EXPECT_EQ(f.change(b, a, S::bloccato), S::attivo); },
         S::attivo, S::bloccato, false, true, false},
        {"A's new request does not lift B's block",
         [](Friends& f, auto a, auto b) {
             // A request changes only the asker's own row when a row already exists, so B's block
             // stays until B lifts it.
             EXPECT_EQ(f.request(a, b), Friends::Request::unchanged);
         },
         S::attivo, S::bloccato, false, true, false},
        {"A's link does not lift it either",
         [](Friends& f, auto a, auto b) { EXPECT_EQ(f.link(a, b, 22), Friends::Link::blocked); },
         S::attivo, S::bloccato, false, true, false},
        {"B unblocks", [](Friends& f, auto a, auto b) { f.change(b, a, S::attivo); }, S::attivo,
         S::attivo, true, true, true},
        {"A turns B off", [](Friends& f, auto a, auto b) { f.change(a, b, S::bloccato); },
         S::bloccato, S::attivo, true, false, false},
        {"A asking again turns B on",
         [](Friends& f, auto a, auto b) { EXPECT_EQ(f.request(a, b), Friends::Request::mutual); },
         S::attivo, S::attivo, true, true, true},
    };
    for (const auto& s : steps) {
        s.act(f, a, b);
        EXPECT_EQ(storage_.friendship(a, b), s.a_to_b) << s.label;
        EXPECT_EQ(storage_.friendship(b, a), s.b_to_a) << s.label;
        EXPECT_EQ(f.sees_presence(a, b), s.a_sees_b) << s.label;
        EXPECT_EQ(f.sees_presence(b, a), s.b_sees_a) << s.label;
        EXPECT_EQ(f.may_invite(a, b), s.may_invite) << s.label;
        EXPECT_EQ(f.may_invite(b, a), s.may_invite) << s.label;
    }
}

TEST_F(Service, FriendLinksNeedTheOwnersCode) {
    // The fifth argument is the account's link code: 11 for A and 22 for B. A link needs the code
    // of the account being added, so A giving its own 11 is refused.
    const auto a = storage_.create_account("", "", make_pin_record(1, 10), 1, 11, 0).id;
    const auto b = storage_.create_account("", "", make_pin_record(2, 10), 1, 22, 0).id;
    Friends f(storage_);
    EXPECT_EQ(f.link(a, b, 11), Friends::Link::bad_code);
    EXPECT_EQ(f.link(a, 999, 22), Friends::Link::unknown);
    EXPECT_EQ(f.link(a, a, 11), Friends::Link::self);
    // The failed links must not have created a row.
    EXPECT_FALSE(storage_.friendship(a, b));
    // The right code makes both sides friends at once, without B having to accept.
    EXPECT_EQ(f.link(a, b, 22), Friends::Link::mutual);
    EXPECT_TRUE(f.may_invite(a, b));
    EXPECT_EQ(f.request(b, b), Friends::Request::self);
    EXPECT_FALSE(f.change(a, 999, FriendState::attivo));
}

TEST(Config, FileValuesOverrideDefaultsAndMistakesAreReported) {
    // Times are given in seconds, with fractions allowed, and kept in milliseconds: 2.5 becomes
    // 2500 and 0.2 becomes 200. grace is not mentioned in the text, so it keeps its default.
    const auto c = parse_config(R"({"jwt":{"hs256_key":"abc"},"match":{"turn_timeout_seconds":2.5},
        "limits":{"connections_per_address":3,"read_timeout_seconds":0.2}})",
                                ServerConfig{});
    EXPECT_EQ(c.jwt.hs256_key, "abc");
    EXPECT_EQ(c.turn_timeout, Millis(2500));
    EXPECT_EQ(c.limits.connections_per_address, 3);
    EXPECT_EQ(c.limits.read_timeout, Millis(200));
    EXPECT_EQ(c.grace, Millis(60000));
    // In turn: cut-off JSON, a misspelt key, a wrong value type, a number that is refused, a
    // section that is not an object, and an unknown section. Each must throw rather than fall back
    // to the defaults.
    const char* bad[] = {
        "{",
        R"({"jwt":{"hs256_kee":"x"}})",
        R"({"limits":{"frame_burst":"many"}})",
        R"({"limits":{"resend_list":2}})",
        R"({"match":[]})",
        R"({"extra":1})",
    };
    for (const char* text : bad)
        EXPECT_THROW(parse_config(text, ServerConfig{}), std::runtime_error) << text;
    EXPECT_THROW(load_config_file("/nonexistent/pig.json", ServerConfig{}), std::runtime_error);
}

}  // namespace
}  // namespace pig::server
