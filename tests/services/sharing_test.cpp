// Sharing the friend link, the leaderboard button and the screens' analytics, on a headless
// engine with the share sheet, the browser and the analytics service replaced by doubles.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "account/class_state.hpp"
#include "account/dati_online.hpp"
#include "doubles.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "services/analitics.hpp"
#include "services/class_state.hpp"
#include "services/condividi.hpp"
#include "services/start_classifica.hpp"
#include "texts/class_state.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"

using namespace pig::engine;
using namespace pig::services;
using services_test::Condivisione;

namespace {

// Frame length in seconds handed to Engine::step. Tests step by hand, so a destroy takes effect at
// a point they choose.
constexpr float kFrame = 1.0f / 60;

// Each test gets a new engine, but the services, settings and class state it uses are
// process-wide, so the constructor and destructor both reset them.
class Sharing : public ::testing::Test {
  protected:
    // State left by an earlier test is wiped before the doubles go in, and the options object is
    // made before any screen, because the events carry its language.
    Sharing() {
        Resources::set_root(PIG_SOURCE_DIR "/assets");
        clean();
        pig::log::log_quiet();
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            if (l == pig::log::LogLevel::error) errors.emplace_back(line);
        });
        ShareSheet::install(std::make_unique<services_test::FakeShareSheet>(condivisi));
        AnalyticsService::install(std::make_unique<services_test::RecordingAnalytics>(eventi));
        // A constant seed, so the anonymous ids do not change from one run to the next.
        Analitics::semina(20261226);
        opzioni = &e.create_object("Opzioni").add<OpzioniBase>();
        // The source of the "lingua=ITALIANO" that the share events are expected to end with.
        opzioni->lingua = "ITALIANO";
        errors.clear();  // the options log the language count missing from a fresh store
    }
    // The engine is emptied first, while the doubles are still installed, because a screen that
    // goes sends a last event. The doubles and the log capture write into this fixture's vectors,
    // so they have to be removed before those vectors die.
    ~Sharing() override {
        e.clear();
        ShareSheet::install(nullptr);
        AnalyticsService::install(nullptr);
        pig::log::set_log_capture({});
        clean();
    }
    // Called before and after each test, so nothing leaks in from other tests or out to them.
    static void clean() {
        install_settings(std::make_unique<MemorySettingsStore>());
        pig::services::reset_class_state();
        pig::texts::reset_class_state();
        pig::account::reset_class_state();
        Device::reset();
    }

    // Returns a screen that is already set up. The object is inactive while the component is
    // added, so that schermata_nome is in place when activation runs the set-up. With an active
    // object the set-up could run with the name still empty.
    Analitics& schermo(const std::string& nome) {
        auto& o = e.create_object(nome);
        o.set_active(false);
        auto& a = o.add<Analitics>();
        a.schermata_nome = nome;
        o.set_active(true);
        return a;
    }
    // Puts the share button on the screen's own object and links it to that screen's analytics,
    // which gives its events their "Prima_" prefix. The url is only the path; link_amico puts the
    // site's address in front and the two numbers behind.
    Condividi& condividi(Analitics& a) {
        auto& c = a.game_object().add<Condividi>();
        c.url = "amico";
        c.analitics = Handle<Behaviour>(&a);
        return c;
    }

    // Declared first, so it is destroyed last, after the vectors below. That is why the destructor
    // has to empty it by hand.
    Engine e;
    OpzioniBase* opzioni = nullptr;
    std::vector<Condivisione> condivisi;
    // One line of text per call to the analytics double, in call order, so a test can compare the
    // whole sequence.
    std::vector<std::string> eventi;
    // Log lines of level error only; other levels are let through without being kept.
    std::vector<std::string> errors;
};

TEST_F(Sharing, FriendLinkIsTheMakersAddressPathIdAndLinkCode) {
    struct Caso {
        std::uint64_t id, link_auth;
        std::string atteso;
    };
    // The last case uses 2^64-1 and 2^63. Both would come out negative if they passed through a
    // signed 64-bit type on the way to the text.
    const Caso casi[] = {
        {42, 7, "https://pig.example.org/amico?id_friend=42&link_Auth=7"},
        {0, 0, "https://pig.example.org/amico?id_friend=0&link_Auth=0"},
        {18446744073709551615ull, 9223372036854775808ull,
         "https://pig.example.org/amico?id_friend=18446744073709551615"
         "&link_Auth=9223372036854775808"},
    };
    // One component serves all the cases, since the link is built from the DatiOnline statics at
    // each call and nothing is kept from the call before.
    auto& c = condividi(schermo("Prima"));
    for (const Caso& k : casi) {
        DatiOnline::id = k.id;
        DatiOnline::link_auth = k.link_auth;
        EXPECT_EQ(c.link_amico(), k.atteso);
    }
}

TEST_F(Sharing, ShareButtonSharesMessageAndLinkThenSendsTheEventInItsLanguage) {
    DatiOnline::id = 42;
    DatiOnline::link_auth = 7;
    auto& a = schermo("Prima");
    auto& c = condividi(a);
    // Drops the events sent by the screen's set-up, so the comparison below can be exact.
    eventi.clear();
    c.shareSocial(2);
    const std::string testo = LeggiTesti::leggiRiga("Condividi", 2) + " " +
                              "https://pig.example.org/amico?id_friend=42&link_Auth=7";
    ASSERT_EQ(condivisi.size(), 1u);
    EXPECT_EQ(condivisi[0].testo, testo);
    EXPECT_EQ(condivisi[0].link, testo) << "the same text goes as the link";
    EXPECT_EQ(eventi,
              (std::vector<std::string>{"event Prima_share_social shared=2 lingua=ITALIANO"}));
}

TEST_F(Sharing, WithoutAShareSheetNothingIsSharedButTheEventIsSent) {
    // The first pass has no sheet at all, the second has a double built with false, which records
    // nothing. Both must end the same way: no share, one event.
    for (bool installato : {false, true}) {
        SCOPED_TRACE(installato);
        ShareSheet::install(installato
                                ? std::make_unique<services_test::FakeShareSheet>(condivisi, false)
                                : nullptr);
        auto& c = condividi(schermo("Prima"));
        eventi.clear();
        c.shareSocial(0);
        EXPECT_TRUE(condivisi.empty());
        EXPECT_EQ(eventi,
                  (std::vector<std::string>{"event Prima_share_social shared=0 lingua=ITALIANO"}));
    }
}

TEST_F(Sharing, MissingLineSharesNothingAndSendsNothing) {
    auto& c = condividi(schermo("Prima"));
    for (std::int32_t i : {3, -1, 1000}) {
        SCOPED_TRACE(i);
        eventi.clear();
        EXPECT_ANY_THROW(c.shareSocial(i));
        EXPECT_TRUE(condivisi.empty());
        EXPECT_TRUE(eventi.empty());
    }
}

TEST_F(Sharing, LeaderboardButtonsOpenTheSameAddressAndFailuresAreLogged) {
    std::vector<std::string> aperti;
    bool riesce = true;
    // The hook captures riesce by reference, so changing the variable later turns the same buttons
    // from success to failure.
    Device::set_open_url_hook([&](const std::string& u) {
        aperti.push_back(u);
        return riesce;
    });
    auto& s = e.create_object("Classifica").add<StartClassifica>();
    s.urlBase = "https://pig.example.org/classifica";
    s.classifica();
    s.classifica_standard();
    s.classifica_utente();
    // Three buttons, three identical addresses: none of them adds anything to urlBase.
    EXPECT_EQ(aperti, std::vector<std::string>(3, s.urlBase));
    EXPECT_TRUE(errors.empty()) << errors.front();
    riesce = false;
    s.classifica_utente();
    ASSERT_EQ(errors.size(), 1u);
    // The one error line must name the address that could not be opened.
    EXPECT_NE(errors[0].find(s.urlBase), std::string::npos);
}

TEST_F(Sharing, ScreenSetUpSendsLoginAndEntratoWithTheStoredOrAnonymousId) {
    struct Caso {
        std::optional<std::string> id;  // stored
        bool memorizzato;               // used as the user id
    };
    // An empty id and "0" count as no id, just like a missing one, and lead to an anonymous id.
    for (const Caso& c : {Caso{"123456789012", true}, Caso{std::nullopt, false}, Caso{"", false},
                          Caso{"0", false}}) {
        const bool memorizzato = c.memorizzato;
        SCOPED_TRACE(c.id.value_or("<none>"));
        eventi.clear();
        // Also removes the idStat written by the case before, so the value read below comes from
        // this screen's set-up.
        settings().delete_all();
        if (c.id) settings().set_string("id", *c.id);
        auto& a = schermo("Multi");
        const std::string id = settings().get_string("idStat");
        if (memorizzato) {
            EXPECT_EQ(id, "123456789012");
        } else {
            // An anonymous id is an asterisk and one to ten digits. The number stays below
            // 2147483647, the largest signed 32-bit value.
            ASSERT_TRUE(std::regex_match(id, std::regex(R"(\*\d{1,10})"))) << id;
            EXPECT_LT(std::stoll(id.substr(1)), 2147483647LL);
        }
        EXPECT_EQ(a.id, id);
        EXPECT_TRUE(a.firebaseReady());
        // The whole sequence is compared, so its order counts too: the user id is given before the
        // login event, and "entrato" comes last.
        EXPECT_EQ(eventi, (std::vector<std::string>{"enabled 1", "property sign_up_method=Google",
                                                    "user_id " + id, "timeout 1800", "event login",
                                                    "check", "event entrato nome_finestra=Multi"}));
    }
}

// The second screen finds the first one's id already stored under idStat, and still draws a new
// one instead of reusing it.
TEST_F(Sharing, AnonymousIdsDifferBetweenScreens) {
    schermo("Prima");
    const std::string primo = settings().get_string("idStat");
    schermo("Multi");
    const std::string secondo = settings().get_string("idStat");
    EXPECT_EQ(primo[0], '*');
    EXPECT_EQ(secondo[0], '*');
    EXPECT_NE(primo, secondo);
}

TEST_F(Sharing, UscitoFollowsEntratoWhenTheScreenGoes) {
    auto& a = schermo("Opzioni");
    a.memorizzaEventoFinestra("prova", std::nullopt);
    // The object goes during the following step, and "uscito" is sent then.
    e.destroy(a.game_object());
    e.step(kFrame);
    // Stops here on a short list, because size() - 3 is unsigned and would wrap round to a huge
    // index.
    ASSERT_GE(eventi.size(), 3u);
    EXPECT_EQ(eventi[eventi.size() - 3], "event entrato nome_finestra=Opzioni");
    EXPECT_EQ(eventi[eventi.size() - 2], "event Opzioni_prova");
    EXPECT_EQ(eventi.back(), "event uscito nome_finestra=Opzioni");
}

TEST_F(Sharing, EventsBeforeSetUpAreDropped) {
    auto& o = e.create_object("Spento");
    // Never activated afterwards, so the set-up does not run and both kinds of event have to be
    // dropped without a trace.
    o.set_active(false);
    auto& a = o.add<Analitics>();
    a.schermata_nome = "Spento";
    a.memorizzaEvento("presto", Analitics::Parametri{{"a", "b"}});
    a.memorizzaEventoFinestra("presto", std::nullopt);
    EXPECT_TRUE(eventi.empty());
    e.destroy(o);
    e.step(kFrame);
    EXPECT_TRUE(eventi.empty()) << "no uscito for a screen never set up";
}

}  // namespace
