// The switches between the main scenes, the global sign-out, and the objects shown by the
// player's identity mode.
#include "account/navigazione.hpp"

#include "account/visualizza_se_loggato.hpp"
#include "fixture.hpp"

namespace account_test {
namespace {

using pig::account::Navigazione;

// Calls the static functions of Navigazione and checks the recorded scene loads, the queued
// requests and the player's identity. A scene switch takes effect at the end of the frame, so each
// test pumps a frame between the call and the check. The sign-out tests follow the whole chain,
// from the sign-in screen's hook through the server request to the cleared identity and scene 1.
// Identity is held in static members of DatiOnline, so tests set it explicitly before acting, and
// the visibility test does so before its behaviour is created.
TEST_F(AccountFixture, EachDestinationLoadsItsSceneAndMultiOpensOnTheMainView) {
    const std::vector<std::pair<void (*)(), int>> casi = {
        {&Navigazione::vaiAPrima, 2},   {&Navigazione::mono, 3},
        {&Navigazione::multi, 4},       {&Navigazione::VaiACondividi, 5},
        {&Navigazione::VaiAOpzioni, 6}, {&Navigazione::vaiAListaAmici, 7},
        {&Navigazione::vaiAPartita, 8},
    };
    for (const auto& [vai, indice] : casi) {
        SCOPED_TRACE(indice);
        scene.clear();
        // Set again in every round, so the one destination that clears it, index 4, stands out
        // from the others.
        comm->scattoAutomatico = true;
        vai();
        EXPECT_TRUE(scene.empty()) << "the switch waits for the end of the frame";
        frames(1);
        EXPECT_EQ(scene, std::vector<int>{indice});
        EXPECT_EQ(comm->scattoAutomatico, indice != 4);
    }
}

// The sign-out on the multiplayer screen: closing the connection resets the session, which asks
// for the multiplayer screen again, yet the player ends on scene 1 with no identity.
TEST_F(AccountFixture, GlobalSignOutTellsTheServerReconnectsAndEndsOnScene1) {
    DatiOnline::GiocoOnline(42, 111111, 7, 9001);
    DatiOnline::nome_utente = "Anna";
    // Makes the reset of the session ask for the multiplayer screen again, which competes with the
    // switch to scene 1.
    sessione.su_multiplayer = true;
    comm->scattoAutomatico = true;

    // The steps' order, as each one sees the queue of requests.
    struct Passo {
        std::string chi;
        Richieste in_coda;
    };
    std::vector<Passo> passi;
    // Stands between the connection and the real identity: every call is forwarded, and logout()
    // first takes a snapshot of the queue.
    struct Identita : pig::protocol::IDatiOnline {
        // Must be set before logout() can run, since calling an empty std::function throws.
        std::function<void()> prima;
        void set_nome_utente(const std::string& n) override {
            pig::account::ProtocolIdentity::instance().set_nome_utente(n);
        }
        void salva() override { pig::account::ProtocolIdentity::instance().salva(); }
        void riconnettiti() override { pig::account::ProtocolIdentity::instance().riconnettiti(); }
        void logout() override {
            prima();
            pig::account::ProtocolIdentity::instance().logout();
        }
    } identita;
    identita.prima = [&] { passi.push_back({"connection signs out", richieste()}); };
    comm->collegamenti.dati_online = &identita;
    // Takes the place of the sign-in screen's own sign-out, so its turn in the order can be
    // recorded.
    Navigazione::set_sign_in_sign_out([&] { passi.push_back({"sign-in screen", richieste()}); });
    const Richieste logout{richiesta("01 05")};

    auto& o = engine.create_object("bottone");
    // Calls logout() from inside an update, as a real button would, so the whole sign-out happens
    // in the middle of a frame. premuto keeps later frames from repeating it.
    struct Bottone : Behaviour {
        void update() override {
            if (!premuto) Navigazione::logout();
            premuto = true;
        }
        bool premuto = false;
    };
    o.add<Bottone>();
    frames(1);

    ASSERT_EQ(passi.size(), 2u);
    EXPECT_EQ(passi[0].chi, "sign-in screen");
    // The queue is still empty at the hook and holds exactly the logout request when the
    // connection signs out, so the request is queued between the two.
    EXPECT_TRUE(passi[0].in_coda.empty());
    EXPECT_EQ(passi[1].chi, "connection signs out");
    EXPECT_EQ(passi[1].in_coda, logout);
    EXPECT_FALSE(comm->scattoAutomatico) << "the reset went through multi()";
    // multi() asked for scene 4 during the reset, yet the frame loads one scene, and it is 1.
    EXPECT_EQ(scene, std::vector<int>{1});
    EXPECT_EQ(DatiOnline::id, 0u);
    EXPECT_EQ(DatiOnline::giocoLoggato, 0);
    EXPECT_EQ(DatiOnline::pin, 0);
    // The name survives the sign-out, both in memory and in the settings.
    EXPECT_EQ(DatiOnline::nome_utente, "Anna");
    EXPECT_EQ(settings().find_string("id"), "0");
    EXPECT_EQ(settings().find_int("settato"), 0);
    EXPECT_EQ(settings().find_string("nome_utente"), "Anna");
    EXPECT_TRUE(comm->nuovaConnessione()) << "a new session is asked for";
    EXPECT_TRUE(comm->str_numero_connessione().empty());
}

TEST_F(AccountFixture, GlobalSignOutWithoutAProtocolObjectStillClearsTheIdentity) {
    DatiOnline::GiocoOnline(42, 111111, 7, 9001);
    // With no protocol object the server cannot be told. That is logged, while the local identity
    // is still cleared and scene 1 still loaded.
    Comunicazione::attuale = nullptr;
    Navigazione::logout();
    frames(1);
    EXPECT_EQ(scene, std::vector<int>{1});
    EXPECT_EQ(DatiOnline::id, 0u);
    EXPECT_TRUE(logged(errori, "no protocol object"));
}

TEST_F(AccountFixture, VisualizzaSeLoggatoShowsItsObjectByTheIdentityModeWhenCreated) {
    struct Caso {
        // The rows follow one rule: shown if logged in, or if guest and soloSeNonGuest is false,
        // with invertito reversing the result. For example, guest 1 with both flags true gives
        // hidden, reversed to shown.
        std::int32_t loggato, guest;
        bool soloSeNonGuest, invertito, visibile;
    };
    const std::vector<Caso> casi = {
        {1, 0, false, false, true}, {0, 1, false, false, true}, {0, 0, false, false, false},
        {0, 0, false, true, true},  {0, 1, false, true, false}, {1, 0, true, false, true},
        {0, 1, true, false, false}, {0, 1, true, true, true},   {1, 0, true, true, false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(::testing::Message()
                     << "loggato " << c.loggato << " guest " << c.guest << " soloSeNonGuest "
                     << c.soloSeNonGuest << " invertito " << c.invertito);
        DatiOnline::giocoLoggato = c.loggato;
        DatiOnline::giocoGuest = c.guest;
        auto& oggetto = engine.create_object("oggetto");
        oggetto.set_active(!c.visibile);  // so that the behaviour has to change it
        auto& portatore = engine.create_object("portatore");
        // An inactive carrier delays the behaviour's creation step until its fields are filled in;
        // activating it below is what triggers the step.
        portatore.set_active(false);
        auto& v = portatore.add<VisualizzaSeLoggato>();
        v.soloSeNonGuest = c.soloSeNonGuest;
        v.invertito = c.invertito;
        v.oggetto = &oggetto;
        portatore.set_active(true);
        EXPECT_EQ(oggetto.active_self(), c.visibile);

        // Only when created: a later change of identity leaves it as it is.
        DatiOnline::giocoLoggato = 1 - c.loggato;
        DatiOnline::giocoGuest = 1 - c.guest;
        portatore.set_active(false);
        portatore.set_active(true);
        EXPECT_EQ(oggetto.active_self(), c.visibile);
    }
}

}  // namespace
}  // namespace account_test
