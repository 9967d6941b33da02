// Friend links: parsing the addresses strictly, and the requests they make, at once or at the
// next sign-in, through the program's protocol object.
#include "services/deep_link.hpp"

#include <gtest/gtest.h>

#include "../account/fixture.hpp"
#include "services/class_state.hpp"
#include "services/deep_linking.hpp"

namespace {

using namespace account_test;
using pig::services::analizza_link;
using pig::services::analizza_query;
using pig::services::DeepLinkingD;
using pig::services::LinkConfig;
using pig::services::LinkReceiver;

// Builds the expected request with the friend's id first and the auth value second. Tests pass the
// same numbers that the links carry in decimal, and hex_u64 puts them in the form of the message.
std::string linking(std::uint64_t id, std::uint64_t auth) {
    return richiesta("01 22", {hex_u64(id), hex_u64(auth)});
}

// When taken is false the query is not compared, so those cases leave it empty. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct QueryCase {
    const char* name;
    const char* url;
    bool taken;
    std::map<std::string, std::string> query;
};

class LinkAddress : public ::testing::TestWithParam<QueryCase> {};

TEST_P(LinkAddress, IsTakenOnlyWhenItIsOneOfThisGamesAndItsQueryIsWellFormed) {
    LinkConfig c;
    c.address = "https://pig.example.org/";
    c.path = "amico";
    const auto got = analizza_link(GetParam().url, c);
    ASSERT_EQ(got.has_value(), GetParam().taken);
    if (got) {
        EXPECT_EQ(got->query, GetParam().query);
        // The address is kept as it was given, escapes included; only the query values are
        // decoded.
        EXPECT_EQ(got->url, GetParam().url);
    }
}

using Q = std::map<std::string, std::string>;
// In percent_decoded, "a+b%2B" becomes "a b+": a bare plus is a space and an escaped one stays a
// plus, so the plus signs must not be replaced after the escapes are decoded. A repeated name
// refuses the whole link instead of letting one value win, and an empty value counts as present.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkAddress,
    ::testing::Values(
        QueryCase{"scheme", "pig://friend?id_friend=12&link_Auth=34", true,
                  Q{{"id_friend", "12"}, {"link_Auth", "34"}}},
        QueryCase{"share_address", "https://pig.example.org/amico?id_friend=1&link_Auth=2", true,
                  Q{{"id_friend", "1"}, {"link_Auth", "2"}}},
        QueryCase{"percent_decoded", "pig://friend?id_friend=%31%32&link_Auth=a+b%2B", true,
                  Q{{"id_friend", "12"}, {"link_Auth", "a b+"}}},
        QueryCase{"empty_value_kept", "pig://friend?id_friend=&link_Auth=2", true,
                  Q{{"id_friend", ""}, {"link_Auth", "2"}}},
        QueryCase{"other_site", "https://evil.example/amico?id_friend=1&link_Auth=2", false, {}},
        QueryCase{"other_path", "https://pig.example.org/other?id_friend=1&link_Auth=2", false, {}},
        QueryCase{
            "http_not_https", "http://pig.example.org/amico?id_friend=1&link_Auth=2", false, {}},
        QueryCase{"other_scheme_host", "pig://enemy?id_friend=1&link_Auth=2", false, {}},
        QueryCase{"truncated_escape", "pig://friend?id_friend=1%3", false, {}},
        QueryCase{"bad_escape", "pig://friend?id_friend=%zz", false, {}},
        QueryCase{"nul_escape", "pig://friend?id_friend=1%00", false, {}},
        QueryCase{"repeated_name", "pig://friend?id_friend=1&id_friend=2", false, {}},
        QueryCase{"pair_without_equals", "pig://friend?id_friend", false, {}},
        QueryCase{"empty_pair", "pig://friend?id_friend=1&&link_Auth=2", false, {}},
        QueryCase{"raw_space", "pig://friend?id_friend=1 2", false, {}},
        QueryCase{"fragment", "pig://friend?id_friend=1#x", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkAddressLength, AnAddressOverTheLimitIsRefused) {
    // The padding alone is as long as the limit, so any prefix takes the address over it. It is
    // all digits, which leaves length as the one reason to refuse; analizza_query takes the same
    // value because the limit belongs to the whole address.
    const std::string pad(pig::services::kMassimaLunghezzaLink, '1');
    EXPECT_FALSE(analizza_link("pig://friend?id_friend=" + pad, LinkConfig{}));
    EXPECT_TRUE(analizza_query("id_friend=" + pad));
}

// Runs links through the shared receiver and a DeepLinkingD in the scene, with the requests sent
// recorded by the account fixture. A waiting link survives engine.clear(), so the class-level
// state is reset as well, both before and after each test.
class DeepLinkTest : public AccountFixture {
  protected:
    DeepLinkTest() {
        pig::services::reset_class_state();
        LinkConfig c;
        LinkReceiver::Instance().set_config(c);
        auto& o = engine.create_object("Servizi");
        o.add<DeepLinkingD>();
    }
    ~DeepLinkTest() override {
        engine.clear();
        pig::services::reset_class_state();
    }
    // Hands the address to the receiver, then runs one frame so that the scene's objects can act
    // on it before the test looks at the requests.
    void apri(const std::string& url) {
        LinkReceiver::Instance().consegna(url);
        frames(1);
    }
    void accedi(std::uint64_t id) {
        // The flag is set before the event is raised, so that handlers already find the player
        // signed in.
        DatiOnline::giocoLoggato = 1;
        DatiOnline::onLogin.raise(id);
    }
};

TEST_F(DeepLinkTest, ALinkOpenedWhileSignedInSendsAtOnce) {
    // Setting the flag without raising onLogin shows that the request comes from opening the link
    // and not from a sign-in handler.
    DatiOnline::giocoLoggato = 1;
    apri("pig://friend?id_friend=12&link_Auth=34");
    EXPECT_EQ(richieste(), Richieste{linking(12, 34)});
}

TEST_F(DeepLinkTest, TheSameLinkOpenedTwiceWhileSignedInSendsTwice) {
    DatiOnline::giocoLoggato = 1;
    apri("pig://friend?id_friend=12&link_Auth=34");
    apri("pig://friend?id_friend=12&link_Auth=34");
    // Repeats are not merged: each opening is a request of its own.
    EXPECT_EQ(richieste(), (Richieste{linking(12, 34), linking(12, 34)}));
}

TEST_F(DeepLinkTest, TwoLinksWhileSignedOutGoInOrderAtTheNextSignInAndNotAgain) {
    apri("pig://friend?id_friend=1&link_Auth=10");
    apri("https://pig.example.org/amico?id_friend=2&link_Auth=20");
    EXPECT_TRUE(richieste().empty());
    accedi(99);
    EXPECT_EQ(richieste(), (Richieste{linking(1, 10), linking(2, 20)}));
    // The list of requests keeps growing over a test, so finding it unchanged after a second
    // sign-in proves that the waiting links were removed once sent.
    accedi(99);
    EXPECT_EQ(richieste(), (Richieste{linking(1, 10), linking(2, 20)}));
}

TEST_F(DeepLinkTest, APendingLinkOutlivesASceneSwitch) {
    apri("pig://friend?id_friend=1&link_Auth=10");
    // This destroys the DeepLinkingD that was there when the link arrived. The link must therefore
    // be kept outside the scene, where the new component finds it at sign-in.
    engine.clear();
    engine.create_object("Servizi").add<DeepLinkingD>();
    accedi(99);
    EXPECT_EQ(richieste(), Richieste{linking(1, 10)});
}

TEST_F(DeepLinkTest, ALinkOpenedWhileSignedInButBeforeAnyConnectionWaitsForTheSignIn) {
    // Being signed in is not enough to send; with no current connection the link has to be kept
    // instead of lost.
    Comunicazione::attuale = nullptr;
    DatiOnline::giocoLoggato = 1;
    apri("pig://friend?id_friend=3&link_Auth=30");
    // The connection must be back before the sign-in, or the waiting request would again have
    // nowhere to go.
    Comunicazione::attuale = comm.get();
    EXPECT_TRUE(richieste().empty());
    accedi(99);
    EXPECT_EQ(richieste(), Richieste{linking(3, 30)});
}

struct BadLinkCase {
    const char* name;
    const char* url;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the account fixture.
class BadLink : public DeepLinkTest, public ::testing::WithParamInterface<BadLinkCase> {};

TEST_P(BadLink, IsDroppedWithALogLineAndDoesNotHoldUpTheGoodOnes) {
    // The bad link is opened first, so it stands ahead of the good one; a failure that stopped the
    // processing there would leave the good link unsent.
    apri(GetParam().url);
    apri("pig://friend?id_friend=5&link_Auth=50");
    accedi(99);
    EXPECT_EQ(richieste(), Richieste{linking(5, 50)});
    EXPECT_TRUE(logged(info, "link dropped"));
}

// The cases fail at different stages: not_ours has a foreign address and malformed_query a broken
// escape, while 0x1, -1 and 18446744073709551616 are well-formed query values that are not valid
// ids. The last is 2^64, one more than 64 unsigned bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Links, BadLink,
    ::testing::Values(
        BadLinkCase{"no_auth", "pig://friend?id_friend=1"},
        BadLinkCase{"no_id", "pig://friend?link_Auth=1"},
        BadLinkCase{"id_not_decimal", "pig://friend?id_friend=0x1&link_Auth=1"},
        BadLinkCase{"auth_negative", "pig://friend?id_friend=1&link_Auth=-1"},
        BadLinkCase{"id_overflows", "pig://friend?id_friend=18446744073709551616&link_Auth=1"},
        BadLinkCase{"malformed_query", "pig://friend?id_friend=%G1&link_Auth=1"},
        BadLinkCase{"not_ours", "https://elsewhere.example/?id_friend=1&link_Auth=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeepLinkTest, TheLargestIdsGoThroughUnchanged) {
    DatiOnline::giocoLoggato = 1;
    // The id is 2^64 - 1, which a signed or floating-point step on the way would spoil. The auth
    // value 0 is valid and must not be taken for a missing one.
    apri("pig://friend?id_friend=18446744073709551615&link_Auth=0");
    EXPECT_EQ(richieste(), Richieste{linking(18446744073709551615ull, 0)});
}

TEST(FriendIdAuth, ANonDecimalValueFailsAndSendsNothing) {
    // Leading digits are not enough: std::stoull alone would read "1x" as 1, so the whole text has
    // to be checked.
    EXPECT_THROW(pig::services::friend_id_auth("1x", "2").goAuth(), std::invalid_argument);
}

}  // namespace
