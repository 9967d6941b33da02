// Push registration and the game server's notifications, against a push service double and the
// program's protocol object (its queued requests are what the server would get).
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "../account/fixture.hpp"
#include "push_fake.hpp"
#include "services/abilita_notifica.hpp"
#include "services/class_state.hpp"
#include "services/inviti_accettati.hpp"
#include "services/notifier.hpp"

namespace {

using namespace account_test;
using pig::services::AbilitaNotificaD;
using pig::services::DatiMessaggio;
using pig::services::InvitiAccettati;
using pig::services::MessaggioPush;
using pig::services::Notifier;
using pig::services::PushTask;
using services_test::FakePush;

// Builds the request a test expects, with the fixture's own encoders, so that a comparison with
// richieste() covers the number, the token and their order.
std::string add_channel_id(std::uint64_t id, const std::string& token) {
    return richiesta("01 18", {hex_u64(id), hex_testo(token)});
}
// The fixed "01" sits between the two texts, and a request without it would not compare equal.
std::string giocare_con(std::uint64_t id, const std::string& dato, const std::string& conn) {
    return richiesta("01 29", {hex_u64(id), hex_testo(dato), "01", hex_testo(conn)});
}
const std::string kEntraInScatto = richiesta("01 1D");

// Gives each test a fresh fake service and clean class state. Tests complete the service's
// operations by hand and then run frames, in which the program acts on them.
class PushTest : public AccountFixture {
  protected:
    PushTest() {
        // Class state is static and would otherwise carry over from the test before.
        pig::services::reset_class_state();
        auto f = std::make_unique<FakePush>();
        // Taken before the move, since installing hands over ownership. The pointer is good until
        // the destructor installs nullptr.
        push = f.get();
        pig::services::install_push_service(std::move(f));
    }
    ~PushTest() override {
        // The objects go first, while the class state and the service they may still use are
        // there. The service goes last.
        engine.clear();
        pig::services::reset_class_state();
        pig::services::install_push_service(nullptr);
    }

    AbilitaNotificaD& crea() {
        auto& o = engine.create_object("Servizi");
        // Inactive while the component is added, so that the topic is already set when activation
        // starts the registration.
        o.set_active(false);
        auto& a = o.add<AbilitaNotificaD>();
        a.nomeNotificaCanale = "pig/all";
        o.set_active(true);
        return a;
    }
    // The registration up to the token request, its completions run on the main thread.
    void registra(const std::string& token) {
        // The size checks protect the [0] that follows and show that each step was asked for
        // exactly once. The frame after each completion is needed, because the completion is acted
        // on only then.
        ASSERT_EQ(push->checks.size(), 1u);
        push->checks[0](FakePush::ok());
        frames(1);
        ASSERT_EQ(push->tokens.size(), 1u);
        push->tokens[0](FakePush::ok(token));
        frames(1);
    }
    void ricevi(DatiMessaggio d) {
        // The fake raises its inbox in poll(), so the message reaches the handler during the frame
        // that follows.
        push->inbox.push_back(MessaggioPush{std::move(d)});
        frames(1);
    }
    // Connected with a connection number, as the wait for a friend's invitation asks.
    void connessione_pronta(bool pronta) {
        // The hook is static and holds the value given here. To change the answer, a test calls
        // this again, and the new function replaces the old.
        AbilitaNotificaD::connessione_pronta = [pronta] { return pronta; };
    }

    FakePush* push = nullptr;
};

TEST_F(PushTest, TwoObjectsInOneRunRegisterOnceAndTheLastIsTheLiveOne) {
    crea();
    auto& second = crea();
    // One check and one handler for two objects: a second handler would act twice on each
    // notification.
    EXPECT_EQ(push->checks.size(), 1u);
    EXPECT_EQ(push->message_received.size(), 1u);
    EXPECT_EQ(AbilitaNotificaD::questo.get(), &second);
}

// A store whose reads fail, as a broken settings file would.
class FailingStore : public MemorySettingsStore {
  public:
    // Only this read throws. The rest of the store still works as the one in memory does.
    std::optional<std::string> find_string(const std::string&) const override {
        throw std::runtime_error("store unreadable");
    }
};

TEST_F(PushTest, AStoreThatCannotBeReadStillLeavesTheRegistrationAndTheHandlerInPlace) {
    // Installed before crea(), because the stored token is read while the object is being created.
    install_settings(std::make_unique<FailingStore>());
    crea();
    EXPECT_EQ(push->checks.size(), 1u);
    EXPECT_TRUE(logged(errori, "push registration: store unreadable"));
    // A message that still leads to its request shows that the handler was connected despite the
    // error.
    ricevi({{"sender", "gioco_base"}, {"gioco_base_cmd", "partita_disponibile"}});
    EXPECT_EQ(richieste(), Richieste{kEntraInScatto});
}

TEST_F(PushTest, RegistrationSubscribesTheTopicAndStoresTheToken) {
    auto& a = crea();
    registra("tok-1");
    // Once at creation, once more before the token request.
    EXPECT_EQ(push->topics, (std::vector<std::string>{"pig/all", "pig/all"}));
    // The token must be in both places: the object has it for this run, the settings for the next.
    EXPECT_EQ(a.id_push_token, "tok-1");
    EXPECT_EQ(settings().find_string("id_push_token"), "tok-1");
}

struct TokenCase {
    const char* name;
    bool signed_in;
    // The requests expected before any sign-in event is raised.
    Richieste at_once;
};

class TokenWhileSignedInOrNot : public PushTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenWhileSignedInOrNot, IsSentAtOnceOnlyWhenSignedInAndAtEverySignIn) {
    // Differs from the 77 raised below, so the last request shows that its number comes from the
    // event and not from here.
    DatiOnline::id = 42;
    DatiOnline::giocoLoggato = GetParam().signed_in ? 1 : 0;
    crea();
    registra("tok-2");
    // Grows with the test. Signed in, it ends as 42 with an empty token, 42 with tok-2 and 77 with
    // tok-2; signed out, it holds only the last.
    Richieste expected = GetParam().at_once;
    EXPECT_EQ(richieste(), expected);
    DatiOnline::onLogin.raise(77);
    expected.push_back(add_channel_id(77, "tok-2"));
    EXPECT_EQ(richieste(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Push, TokenWhileSignedInOrNot,
    ::testing::Values(
        // Signed in at creation: the (still empty) stored token goes at once, then the new one.
        TokenCase{"signed_in", true, {add_channel_id(42, ""), add_channel_id(42, "tok-2")}},
        TokenCase{"signed_out", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PushTest, ATokenStoredInAnEarlierRunIsSentAtSignInEvenWhenTheCheckFails) {
    // Stored before crea(), as a token from an earlier run would be.
    settings().set_string("id_push_token", "old");
    crea();
    push->checks[0](FakePush::with(PushTask::Stato::fallito, {"no service"}));
    // Gives a wrongly made token request the time to appear before the check that there is none.
    frames(2);
    EXPECT_TRUE(push->tokens.empty());
    DatiOnline::onLogin.raise(5);
    EXPECT_EQ(richieste(), Richieste{add_channel_id(5, "old")});
}

struct TaskCase {
    const char* name;
    PushTask task;
    // What LogTaskCompletion returns: true only for the completed task.
    bool result;
    bool error_logged;
};

class TaskOutcome : public PushTest, public ::testing::WithParamInterface<TaskCase> {};

// The logged line joins the operation's name and the error's text with a colon. A cancelled task
// returns false like a failed one, but logs no such line.
TEST_P(TaskOutcome, IsLoggedAndReported) {
    EXPECT_EQ(AbilitaNotificaD::LogTaskCompletion(GetParam().task, "GetTokenAsync"),
              GetParam().result);
    EXPECT_EQ(logged(errori, "GetTokenAsync: broken pipe"), GetParam().error_logged);
}

INSTANTIATE_TEST_SUITE_P(
    Push, TaskOutcome,
    ::testing::Values(
        TaskCase{"completed", FakePush::ok("t"), true, false},
        TaskCase{"cancelled", FakePush::with(PushTask::Stato::annullato), false, false},
        TaskCase{"failed", FakePush::with(PushTask::Stato::fallito, {"broken pipe"}), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PushTest, AFailedTokenRequestDeliversNoToken) {
    crea();
    push->checks[0](FakePush::ok());
    frames(1);
    push->tokens[0](FakePush::with(PushTask::Stato::fallito, {"denied"}));
    frames(1);
    // The key must be absent, not present with an empty token.
    EXPECT_FALSE(settings().has_key("id_push_token"));
    EXPECT_TRUE(logged(errori, "GetTokenAsync: denied"));
}

TEST_F(PushTest, ACompletionOnAnotherThreadIsActedOnInTheNextFrame) {
    crea();
    // The join makes sure the completion has already run when the next line looks, so an empty
    // list means that it was deferred and not merely late.
    std::thread([this] { push->checks[0](FakePush::ok()); }).join();
    EXPECT_TRUE(push->tokens.empty());  // nothing runs on the completing thread
    frames(1);
    EXPECT_EQ(push->tokens.size(), 1u);
}

struct MessageCase {
    const char* name;
    DatiMessaggio data;
    // Empty sent and scenes mean that the notification is ignored.
    Richieste sent;
    std::vector<int> scenes;
};

class Notification : public PushTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Notification, IsActedOnAsTheGameServerMeansIt) {
    crea();
    connessione_pronta(true);
    ricevi(GetParam().data);
    // An invitation is followed up over later frames, so a few more run before the requests and
    // scenes are compared.
    frames(3);
    EXPECT_EQ(richieste(), GetParam().sent);
    EXPECT_EQ(scene, GetParam().scenes);
}

// The id is the largest 64-bit unsigned number, 2^64 - 1, so reading it as signed or through a
// double would fail the test.
const DatiMessaggio kInvito{{"sender", "gioco_base"},
                            {"gioco_base_cmd", "giocare_con"},
                            {"gioco_base_id", "18446744073709551615"},
                            {"gioco_base_dato", "d-1"},
                            {"gioco_base_connessione", "c-1"}};

// Takes the map by value, so kInvito keeps its own fields while the case gets one replaced or
// added.
DatiMessaggio con(DatiMessaggio d, const std::string& k, const std::string& v) {
    d[k] = v;
    return d;
}

// The refused ids cover text after the digits, a sign, an empty field and 18446744073709551616,
// one more than the largest value. Each must drop the whole invitation, without a request or a
// scene change.
INSTANTIATE_TEST_SUITE_P(
    Push, Notification,
    ::testing::Values(
        MessageCase{
            "friend_invites", kInvito, {giocare_con(18446744073709551615ull, "d-1", "c-1")}, {8}},
        MessageCase{"match_available",
                    {{"sender", "gioco_base"}, {"gioco_base_cmd", "partita_disponibile"}},
                    {kEntraInScatto},
                    {4}},
        MessageCase{"other_sender", con(kInvito, "sender", "someone"), {}, {}},
        MessageCase{"no_sender", {{"gioco_base_cmd", "partita_disponibile"}}, {}, {}},
        MessageCase{"no_command", {{"sender", "gioco_base"}}, {}, {}},
        MessageCase{"unknown_command", con(kInvito, "gioco_base_cmd", "other"), {}, {}},
        MessageCase{"id_not_decimal", con(kInvito, "gioco_base_id", "12a"), {}, {}},
        MessageCase{"id_negative", con(kInvito, "gioco_base_id", "-1"), {}, {}},
        MessageCase{"id_overflows", con(kInvito, "gioco_base_id", "18446744073709551616"), {}, {}},
        MessageCase{"id_empty", con(kInvito, "gioco_base_id", ""), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PushTest, AMatchAnnouncementSetsTheAutomaticRoomFlagWithoutWaitingForTheConnection) {
    crea();
    // Kept not ready on purpose: the request must go out all the same, unlike a friend's
    // invitation.
    connessione_pronta(false);
    ricevi({{"sender", "gioco_base"}, {"gioco_base_cmd", "partita_disponibile"}});
    EXPECT_TRUE(comm->scattoAutomatico);
    EXPECT_EQ(richieste(), Richieste{kEntraInScatto});
}

TEST_F(PushTest, AFriendsInvitationWaitsForTheConnectionAndIsRememberedOnceAccepted) {
    crea();
    connessione_pronta(false);
    ricevi(kInvito);
    // Enough frames for an invitation that did not wait to show itself as a request or a scene
    // change.
    frames(20);
    EXPECT_TRUE(richieste().empty());
    EXPECT_TRUE(scene.empty());
    connessione_pronta(true);
    frames(2);
    EXPECT_EQ(richieste(), Richieste{giocare_con(18446744073709551615ull, "d-1", "c-1")});
    // An accepted invitation is remembered by id and dato together, so the same id with "d-2" does
    // not count.
    EXPECT_TRUE(InvitiAccettati::contiene(18446744073709551615ull, "d-1"));
    EXPECT_FALSE(InvitiAccettati::contiene(18446744073709551615ull, "d-2"));
}

TEST_F(PushTest, AFriendsInvitationOnAScreenWithASessionIsLeftToItsWindow) {
    crea();
    // The connection is ready, so the live session is the only thing that holds the request back.
    connessione_pronta(true);
    AbilitaNotificaD::sessione_viva = [] { return true; };
    ricevi(kInvito);
    frames(3);
    EXPECT_TRUE(richieste().empty());
    EXPECT_FALSE(InvitiAccettati::contiene(18446744073709551615ull, "d-1"));
}

TEST_F(PushTest, ANotificationAfterASceneSwitchIsHandledByTheNewScenesObject) {
    auto& first = crea();
    engine.destroy(first.game_object());
    // Lets the destruction take effect before the next object is created.
    frames(1);
    crea();
    connessione_pronta(true);
    ricevi({{"sender", "gioco_base"}, {"gioco_base_cmd", "partita_disponibile"}});
    // Exactly one request: the new object acts, and nothing of the destroyed one acts beside it.
    EXPECT_EQ(richieste(), Richieste{kEntraInScatto});
}

TEST_F(PushTest, TheConnectionCheckReadsNotReadyOnAFreshConnection) {
    // Without the hook, connesso() has to find the answer itself, and no connection has been made
    // in this test.
    AbilitaNotificaD::connessione_pronta = {};
    EXPECT_FALSE(AbilitaNotificaD::connesso());
}

struct NoticeCase {
    const char* name;
    Notifier::Fuoco focus;
    DatiMessaggio data;
    // Whether a notice appears at all. Its title and text are not compared.
    bool shown;
};

class DesktopNotice : public PushTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(DesktopNotice, IsShownOnlyForTheGamesNotificationsWhileTheWindowIsBehind) {
    std::vector<std::string> shown;
    Notifier::set_hook(
        [&](const std::string& t, const std::string& b) { shown.push_back(t + "|" + b); });
    Notifier::set_focus(GetParam().focus);
    crea();
    // With a live session an invitation sends nothing, which leaves the notice as the one effect
    // to look at.
    AbilitaNotificaD::sessione_viva = [] { return true; };  // acts on nothing else
    ricevi(GetParam().data);
    EXPECT_EQ(!shown.empty(), GetParam().shown);
}

// Only a window known to be behind gives a notice: unknown focus counts as being in front. The
// last row keeps the window behind and changes the sender, so the sender alone is what silences
// it.
INSTANTIATE_TEST_SUITE_P(
    Push, DesktopNotice,
    ::testing::Values(NoticeCase{"behind_invitation", Notifier::Fuoco::dietro, kInvito, true},
                      NoticeCase{"in_front_invitation", Notifier::Fuoco::davanti, kInvito, false},
                      NoticeCase{"unknown_focus", Notifier::Fuoco::sconosciuto, kInvito, false},
                      NoticeCase{"behind_other_sender", Notifier::Fuoco::dietro,
                                 con(kInvito, "sender", "x"), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
