// The sign-in and deletion screens against scripted provider doubles, on a headless screen with
// a live session controller: what reaches the server, in which order, and when nothing does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../session/fixture.hpp"
#include "account/login_class_state.hpp"
#include "account/login_schermata.hpp"
#include "account/login_schermata_base.hpp"
#include "account/login_schermata_elimina.hpp"
#include "account/navigazione.hpp"
#include "account/nonce.hpp"
#include "friends/lista_amici.hpp"
#include "net/connection.hpp"
#include "servizi_finti.hpp"

namespace {

using namespace account_test;
using pig::account::LoginSchermata;
using pig::account::LoginSchermataBase;
using pig::account::LoginSchermataElimina;
using pig::account::Navigazione;
using pig::engine::GameObject;
using pig::engine::settings;
using session_test::testo;
using TieniConnessione::Connessione;
namespace lines = pig::texts::lines;

// Runs the sign-in and deletion screens frame by frame and compares the commands they queue with
// the expected lists. LoginFixture installs the three provider doubles; schermata_accesso() or
// schermata_elimina() then starts the controller, adds the screen and notes the queue's length in
// gia_inviati, so nuovi() returns just what came later. A test scripts the doubles' answers,
// starts a flow and pumps frames, because answers reach the screen through the main loop. The
// screens also keep class-wide state that outlives an engine, so tests that loop over cases call
// ricomincia() before starting a screen again.
constexpr const char* kLingua = "01 21";
constexpr const char* kGiocoNumero = "01 1F";
constexpr const char* kLoginExt = "01 24";
constexpr const char* kElimina = "01 1C";
constexpr const char* kLogout = "01 05";
constexpr const char* kRemoveChannel = "01 2A";

// Throws before anything is counted, so a test can see what a sign-out still does once the Google
// step has failed.
struct GoogleCheFallisce : GoogleFinto {
    void SignOut() override { throw std::runtime_error("plug-in gone"); }
};

// The fixture shares ownership of the doubles, so a test can still read their counters after the
// screen that used them is destroyed.
struct LoginFixture : session_test::SessionFixture {
    std::shared_ptr<GoogleFinto> google = std::make_shared<GoogleFinto>();
    std::shared_ptr<AppleFinto> apple = std::make_shared<AppleFinto>();
    std::shared_ptr<AuthFinto> auth = std::make_shared<AuthFinto>();
    // The engine owns both components. The pointers are dangling after e.clear() or the
    // destruction of the object, until schermata_accesso() sets them again.
    LoginSchermataBase* base = nullptr;
    LoginSchermata* schermata = nullptr;
    // Length of the outgoing queue when the screen had started; nuovi() and nuovi_inviati() cut
    // the list here.
    std::size_t gia_inviati = 0;

    LoginFixture() {
        pig::account::reset_login_class_state();
        pig::account::ServiziAccesso::installa(google, apple, auth);
        // The flag is static and decides whether a token may go out at once. Tests about waiting
        // set it to false before they start the screen.
        Connessione::pronto_a_inviare = true;
        e.create_object("Completamenti").add<pig::account::Completamenti>();
    }
    ~LoginFixture() override {
        // The objects go first, so whatever they do while being destroyed happens before the
        // class-wide state is reset and cannot leak into the next test.
        e.clear();
        pig::account::reset_login_class_state();
        Connessione::pronto_a_inviare = false;
    }

    // A new run of the same test: an empty engine with the global objects, clean class-wide
    // state, the same doubles.
    void ricomincia() {
        // Same order as in the destructor: objects first, then the shared state they may still
        // touch, and then everything the constructor and the base fixture would have set up.
        e.clear();
        session_test::reset_all();
        pig::account::reset_login_class_state();
        pig::account::ServiziAccesso::installa(google, apple, auth);
        e.create_object("opzioni").add<OpzioniBase>().lingua = "ENGLISH";
        GameObject& g = e.create_object("VariabiliGlobali");
        // The list is added first because VariabiliGlobali points at it; both sit on one object
        // and so live equally long.
        auto& l = g.add<ElencoAnimazioni>();
        g.add<VariabiliGlobali>().elencoGlobale = &l;
        e.create_object("Completamenti").add<pig::account::Completamenti>();
        Connessione::pronto_a_inviare = true;
        // The doubles survive the restart, so what they recorded is cleared by hand. The risposte
        // queues are left alone: a case must consume every answer it scripts, or the next case
        // receives it.
        google->config.reset();
        google->sign_out = 0;
        auth->sign_out = 0;
        auth->credenziali.clear();
        // A new user, because some cases script a failing token on the old one.
        auth->utente = std::make_shared<UtenteFinto>();
    }

    // Scene 1's sign-in objects beside a started controller.
    void schermata_accesso() {
        // The controller has to run first, since the screen is given pc as its parametriBase.
        avvia();
        GameObject& o = e.create_object("Login");
        base = &o.add<LoginSchermataBase>();
        schermata = &o.add<LoginSchermata>();
        schermata->parametriBase = pc;
        // One frame lets both components start. The Apple manager exists from here on, and
        // commands queued while starting fall before the mark taken next.
        frames(1);
        gia_inviati = inviati().size();
    }

    // The commands queued since the screen started.
    std::vector<std::string> nuovi() const {
        // Valid only while the queue has not been restarted. After a sign-out that closes the
        // connection the list begins again, the mark may lie past its end, and a test has to read
        // comandi() instead.
        auto c = comandi();
        return {c.begin() + static_cast<std::ptrdiff_t>(gia_inviati), c.end()};
    }
    // The same cut with the parameters kept; its indexes match those of nuovi().
    std::vector<session_test::Inviato> nuovi_inviati() const {
        auto c = inviati();
        return {c.begin() + static_cast<std::ptrdiff_t>(gia_inviati), c.end()};
    }
    bool attesa_visibile() const {
        // The text is compared too, so another message in the same window does not count as
        // waiting.
        return visibile(pc->msg_go) &&
               pc->msg_text->text == session_test::riga(lines::multi_waiting_sign_in);
    }
    bool errore_con(const std::string& parte) const {
        // Looks for a part of a line, so tests do not depend on the full wording of a logged
        // error.
        for (const auto& l : errori)
            if (l.find(parte) != std::string::npos) return true;
        return false;
    }
    void segna_google_ok() {
        // A sign-in takes two answers, first Google's id token and then the service's user. Both
        // must be queued before the flow starts, because a double with an empty queue never
        // completes its request.
        google->risposte.push_back(GoogleFinto::ok("google-id-token"));
        auth->risposte.push_back(auth->ok());
    }
    void segna_apple_ok() {
        // Call it after the screen has started, since the manager does not exist earlier. Unlike
        // the queued answers, the credential stays set and would serve later requests too.
        apple_manager().credenziale = AppleFinto::credenziale("apple-id-token", "apple-code");
        auth->risposte.push_back(auth->ok());
    }
    AppleManagerFinto& apple_manager() {
        // ultimo is a plain pointer to a manager owned by the screen, so it may be used only while
        // that screen lives. The exception turns scripting too early into a clear failure instead
        // of a null access.
        if (!apple->ultimo) throw std::logic_error("no Apple manager created");
        return *apple->ultimo;
    }
};

TEST_F(LoginFixture, AGoogleSignInSendsTheServiceTokenAfterTheCommonSignIn) {
    schermata_accesso();
    segna_google_ok();
    base->login_google2();
    frames(8);
    EXPECT_EQ(nuovi(), (std::vector<std::string>{kLingua, kGiocoNumero, kLoginExt}));
    ASSERT_EQ(nuovi_inviati().size(), 3u);
    // Index 2 is the kLoginExt command. Its first parameter is the token issued by the
    // authentication service, not the id token that came from Google.
    EXPECT_EQ(nuovi_inviati()[2].params.at(0), testo("service-token"));
    ASSERT_EQ(auth->credenziali.size(), 1u);
    EXPECT_EQ(auth->credenziali[0].provider, "google.com");
    EXPECT_EQ(auth->credenziali[0].id_token, "google-id-token");
    // One entry, true: the token was asked for once, with a forced refresh.
    EXPECT_EQ(auth->utente->forzature, std::vector<bool>{true});
    ASSERT_TRUE(google->config.has_value());
    EXPECT_TRUE(google->config->RequestIdToken);
    EXPECT_TRUE(google->config->RequestEmail);
    EXPECT_FALSE(google->config->UseGameSignIn);
}

TEST_F(LoginFixture, TheTokenNeverAppearsInTheLog) {
    std::vector<std::string> tutto;
    // Installed before the screen starts, so lines logged during the start are searched as well.
    pig::log::set_log_capture(
        [&](pig::log::LogLevel, std::string_view l) { tutto.emplace_back(l); });
    schermata_accesso();
    segna_google_ok();
    base->login_google2();
    frames(8);
    ASSERT_FALSE(nuovi().empty());
    // The whole line must equal the label, with nothing after it. It also proves that the capture
    // works; with an empty capture the two searches below would pass for nothing.
    EXPECT_NE(std::find(tutto.begin(), tutto.end(), "ext: "), tutto.end());
    for (const auto& l : tutto) {
        EXPECT_EQ(l.find("service-token"), std::string::npos) << l;
        EXPECT_EQ(l.find("google-id-token"), std::string::npos) << l;
    }
}

// One way for a flow to end without a token. prepara runs after the screen has started, because
// the Apple cases script a manager that the screen creates.
struct CasoFallito {
    const char* nome;
    bool apple;
    std::function<void(LoginFixture&)> prepara;
    const char* errore;  // a part of the error logged; empty: none expected
};

TEST_F(LoginFixture, EveryFailedOrCancelledStepEndsInNoSignInAndTakesTheWaitingAway) {
    const CasoFallito casi[] = {
        {"Google cancelled", false,
         [](LoginFixture& f) {
             f.google->risposte.push_back({Esito::annullato, {}, {}});
         },
         ""},
        {"Google failed", false,
         [](LoginFixture& f) {
             // Two errors with the check on the second, so logging just the first would fail the
             // case.
             f.google->risposte.push_back({Esito::fallito, {}, {"first error", "second error"}});
         },
         "second error"},
        {"service refused", false,
         [](LoginFixture& f) {
             f.google->risposte.push_back(GoogleFinto::ok("t"));
             // Google has already succeeded here; the refusal comes at the second stage, and its
             // message must still reach the log.
             f.auth->risposte.push_back({Esito::fallito, nullptr, "credential refused"});
         },
         "credential refused"},
        {"service cancelled", false,
         [](LoginFixture& f) {
             f.google->risposte.push_back(GoogleFinto::ok("t"));
             f.auth->risposte.push_back({Esito::annullato, nullptr, {}});
         },
         ""},
        {"token failed", false,
         [](LoginFixture& f) {
             f.segna_google_ok();
             // Both sign-ins succeed and only the last step, fetching the token, fails.
             f.auth->utente->token = {Esito::fallito, {}, {"token expired"}};
         },
         "token expired"},
        {"token cancelled", false,
         [](LoginFixture& f) {
             f.segna_google_ok();
             f.auth->utente->token = {Esito::annullato, {}, {}};
         },
         ""},
        {"Apple error", true, [](LoginFixture& f) { f.apple_manager().errore = "1001"; }, "1001"},
        {"not an Apple id credential", true,
         [](LoginFixture& f) {
             // A credential arrives, but of another kind. No answer is scripted for the service,
             // so the flow has to end before asking it; otherwise the waiting message would stay.
             auto c = AppleFinto::credenziale("x", "y");
             c.apple_id = false;
             f.apple_manager().credenziale = c;
         },
         ""},
        {"Apple service refused", true,
         [](LoginFixture& f) {
             f.apple_manager().credenziale = AppleFinto::credenziale("x", "y");
             f.auth->risposte.push_back({Esito::fallito, nullptr, "bad nonce"});
         },
         "bad nonce"},
        {"Apple token failed", true,
         [](LoginFixture& f) {
             f.segna_apple_ok();
             f.auth->utente->token = {Esito::fallito, {}, {}};
         },
         ""},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        schermata_accesso();
        // Drops errors from starting the screen, so a match below can come only from the flow.
        errori.clear();
        c.prepara(*this);
        c.apple ? base->login_apple2() : base->login_google2();
        frames(2);
        // Time for the waiting message to go away after the answers have been handled.
        seconds(1);
        EXPECT_FALSE(visibile(pc->msg_go));
        EXPECT_EQ(nuovi(), std::vector<std::string>{});
        // The log is examined only for cases that name a part of an error.
        if (*c.errore) {
            EXPECT_TRUE(errore_con(c.errore));
        }
        ricomincia();
    }
}

TEST_F(LoginFixture, AStartedFlowShowsTheWaitingMessageUntilItEnds) {
    schermata_accesso();
    // The counterpart of the table above: with no outcome at all the message must stay, and the
    // request is not repeated.
    base->login_google2();  // the double never answers
    seconds(1);
    EXPECT_TRUE(attesa_visibile());
    EXPECT_EQ(google->richieste, 1);
}

TEST_F(LoginFixture, WithoutAnAppleManagerTheAppleFlowFailsAndLogs) {
    // Set before the screen starts, since that is when it would create the manager; ultimo
    // therefore stays null.
    apple->supportato = false;
    schermata_accesso();
    base->login_apple2();
    seconds(1);
    EXPECT_EQ(apple->ultimo, nullptr);
    EXPECT_FALSE(visibile(pc->msg_go));
    EXPECT_TRUE(errore_con("Apple"));
    EXPECT_EQ(nuovi(), std::vector<std::string>{});
}

TEST_F(LoginFixture, AppleFirstGetsTheServiceAndSendsTheRawNonceToItAndTheHashToApple) {
    schermata_accesso();
    // Nothing has fetched the authentication service yet, so the Apple flow must get it by itself.
    // The last check finds it stored in the class-wide state.
    ASSERT_EQ(LoginSchermataBase::classe.auth, nullptr);
    segna_apple_ok();
    base->login_apple2();
    frames(8);
    EXPECT_EQ(nuovi(), (std::vector<std::string>{kLingua, kGiocoNumero, kLoginExt}));
    ASSERT_EQ(apple_manager().richieste.size(), 1u);
    const auto& r = apple_manager().richieste[0];
    EXPECT_TRUE(r.opzioni.IncludeFullName);
    EXPECT_TRUE(r.opzioni.IncludeEmail);
    EXPECT_FALSE(r.state.has_value());
    ASSERT_EQ(auth->credenziali.size(), 1u);
    const auto& cred = auth->credenziali[0];
    EXPECT_EQ(cred.provider, "apple.com");
    EXPECT_EQ(cred.id_token, "apple-id-token");
    EXPECT_EQ(cred.access_code, "apple-code");
    EXPECT_EQ(cred.raw_nonce.size(), 32u);
    // Apple receives the SHA-256 of the nonce and the service the raw text, which lets the service
    // hash it and compare it with the one in Apple's token.
    EXPECT_EQ(pig::account::GenerateSHA256NonceFromRawNonce(cred.raw_nonce), r.nonce);
    EXPECT_NE(cred.raw_nonce, r.nonce);
    EXPECT_EQ(LoginSchermataBase::classe.auth, auth);
}

TEST_F(LoginFixture, ATokenWaitsForTheConnectionThenGoesOutInOrder) {
    Connessione::pronto_a_inviare = false;
    schermata_accesso();
    segna_google_ok();
    base->login_google2();
    // Far more than the 8 frames other tests need, so the token is certainly ready. Not even the
    // two commands that precede it may go out yet.
    frames(30);
    EXPECT_EQ(nuovi(), std::vector<std::string>{});
    Connessione::pronto_a_inviare = true;
    // A single frame after the connection is ready must send all three together.
    frames(1);
    EXPECT_EQ(nuovi(), (std::vector<std::string>{kLingua, kGiocoNumero, kLoginExt}));
}

TEST_F(LoginFixture, AScreenGoneBeforeTheConnectionIsReadySendsNothing) {
    Connessione::pronto_a_inviare = false;
    schermata_accesso();
    segna_google_ok();
    base->login_google2();
    // Lets the flow reach the point where only the connection is missing, so it is the waiting
    // token that is lost with the screen.
    frames(8);
    e.destroy(schermata->game_object());
    frames(1);
    Connessione::pronto_a_inviare = true;
    frames(8);
    EXPECT_EQ(nuovi(), std::vector<std::string>{});
}

// id goes to the screen's own field, not to DatiOnline::id, and rimosso tells whether a command is
// expected.
struct CasoCanale {
    std::uint64_t id;
    bool token_salvato;
    bool rimosso;
};

TEST_F(LoginFixture, TheScreensSignOutRemovesThePushChannelOnlyWithAnIdAndAStoredToken) {
    const CasoCanale casi[] = {{0, true, false}, {7, false, false}, {7, true, true}};
    for (const auto& c : casi) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " token " << c.token_salvato);
        if (c.token_salvato) settings().set_string(pig::account::kChiavePushToken, "push-1");
        schermata_accesso();
        schermata->id = c.id;
        // Different from the screen's id on purpose. The screen's 7 only permits the removal,
        // while the command must carry 99.
        DatiOnline::id = 99;
        base->log_out();
        const auto n = nuovi_inviati();
        if (c.rimosso) {
            ASSERT_EQ(n.size(), 1u);
            EXPECT_EQ(n[0].cmd, kRemoveChannel);
            EXPECT_EQ(n[0].params.at(0), session_test::u64(99));
            EXPECT_EQ(n[0].params.at(1), testo("push-1"));
        } else {
            EXPECT_EQ(nuovi(), std::vector<std::string>{});
        }
        ricomincia();
    }
}

TEST_F(LoginFixture, TheGlobalSignOutBeginsWithTheLiveScreensSignOut) {
    schermata_accesso();
    // The subscript alone inserts an entry, so the empty list checked below proves that the
    // sign-out cleared it.
    ListaAmici::amici[5];
    Navigazione::logout();
    EXPECT_TRUE(ListaAmici::amici.empty());
    EXPECT_EQ(google->sign_out, 2);  // the sign-out itself and the handler on signOut
    EXPECT_EQ(auth->sign_out, 1);
    EXPECT_EQ(DatiOnline::id, 0u);
}

TEST_F(LoginFixture, AFailedProviderSignOutIsLoggedAndRaisesNoSignOut) {
    auto rotto = std::make_shared<GoogleCheFallisce>();
    // Replaces the fixture's Google double before the screen starts; the other two doubles stay
    // the same.
    pig::account::ServiziAccesso::installa(rotto, apple, auth);
    settings().set_string(pig::account::kChiavePushToken, "push-1");
    schermata_accesso();
    // With an id and a stored token the channel removal would be due, so the empty queue below
    // shows that the failure prevented it.
    schermata->id = 7;
    base->log_out();
    EXPECT_TRUE(errore_con("plug-in gone"));
    // The exception from Google comes before the authentication service's turn, which is therefore
    // never reached.
    EXPECT_EQ(auth->sign_out, 0);
    EXPECT_EQ(nuovi(), std::vector<std::string>{});
}

TEST_F(LoginFixture, AfterTheScreenIsGoneTheGlobalSignOutStillSignsOutOfTheProviders) {
    schermata_accesso();
    e.destroy(base->game_object());
    frames(1);
    ListaAmici::amici[5];
    Navigazione::logout();
    EXPECT_TRUE(ListaAmici::amici.empty());
    // One call instead of the two seen with a live screen: the handler on signOut is gone together
    // with its component.
    EXPECT_EQ(google->sign_out, 1);
    EXPECT_EQ(auth->sign_out, 1);
}

TEST_F(LoginFixture, WithNoSignInScreenEverStartedTheGlobalSignOutLeavesTheProvidersAlone) {
    // Only the controller runs. Without a sign-in screen having started, the global sign-out has
    // no provider sign-out to call.
    avvia();
    Navigazione::logout();
    EXPECT_EQ(google->sign_out, 0);
    EXPECT_EQ(auth->sign_out, 0);
}

TEST_F(LoginFixture, ABaseWithoutPartnerRunsItsFlowsWithoutHandlers) {
    avvia();
    GameObject& o = e.create_object("Login");
    // No LoginSchermata beside it, so nothing listens to the flow's results. It must still run
    // through to the service without failing.
    base = &o.add<LoginSchermataBase>();
    frames(1);
    segna_google_ok();
    base->login_google2();
    frames(8);
    EXPECT_EQ(auth->credenziali.size(), 1u);
    EXPECT_EQ(auth->dipendenze, 1);
}

// ---- the deletion screen

struct EliminaFixture : LoginFixture {
    // The engine owns all three. finestra_normale is written only when con_normale is true, so a
    // run without that window must not read the pointer left by the previous one.
    LoginSchermataElimina* elimina = nullptr;
    GameObject* finestra_login = nullptr;
    GameObject* finestra_normale = nullptr;

    void schermata_elimina(bool con_normale = true) {
        avvia();
        GameObject& o = e.create_object("Elimina");
        finestra_login = &figlio(o, "finestraLogin");
        elimina = &o.add<LoginSchermataElimina>();
        // The windows are assigned before the first frame, so they are in place when the component
        // starts.
        elimina->finestraLogin = finestra_login;
        if (con_normale) {
            finestra_normale = &figlio(o, "finestraNormale", true);
            elimina->finestraNormale = finestra_normale;
        }
        frames(1);
        gia_inviati = inviati().size();
    }
    RichiestaConferma& conferma() { return *pc->finestraConferma; }
};

TEST_F(EliminaFixture, CancelAtTheConfirmationSendsNothingAndBringsTheNormalWindowBack) {
    schermata_elimina();
    elimina->EliminaClick();
    // The confirmation needs time to appear; its buttons are pressed only after that.
    seconds(1);
    EXPECT_TRUE(conferma().game_object().active_self());
    EXPECT_EQ(pc->finestraConferma->text->text,
              session_test::riga(lines::multi_delete_question) + "\n" +
                  session_test::riga(lines::multi_delete_warning));
    EXPECT_FALSE(finestra_normale->active_self());
    conferma().confermaAnnulla();
    frames(2);
    EXPECT_FALSE(finestra_login->active_self());
    EXPECT_TRUE(finestra_normale->active_self());
    EXPECT_EQ(nuovi(), std::vector<std::string>{});
}

TEST_F(EliminaFixture, OkShowsTheSignInWindowButDeletesNothingByItself) {
    // The second round leaves finestraNormale null, which the screen must accept.
    for (bool con_normale : {true, false}) {
        SCOPED_TRACE(con_normale);
        schermata_elimina(con_normale);
        elimina->EliminaClick();
        seconds(1);
        conferma().confermaOK();
        frames(30);
        EXPECT_TRUE(finestra_login->active_self());
        if (con_normale) {
            EXPECT_FALSE(finestra_normale->active_self());
        }
        EXPECT_EQ(nuovi(), std::vector<std::string>{});
        // Closes the sign-in window at once, without a frame in between.
        elimina->EliminaAnnulla();
        EXPECT_FALSE(finestra_login->active_self());
        ricomincia();
    }
}

TEST_F(EliminaFixture, ASuccessfulDeletionSignsInAndDeletesThenSignsOutAndLogsOut) {
    for (bool apple_flow : {false, true}) {
        SCOPED_TRACE(apple_flow ? "Apple" : "Google");
        schermata_elimina();
        // Gives the player an identity, so that its loss after the wait can be observed.
        DatiOnline::GiocoOnline(42, 1234, 1, 0);
        apple_flow ? segna_apple_ok() : segna_google_ok();
        apple_flow ? elimina->login_apple2() : elimina->login_google2();
        frames(8);
        // No connection writes them here, so they wait; the identity is still there.
        EXPECT_EQ(nuovi(), (std::vector<std::string>{kLingua, kGiocoNumero, kLoginExt, kElimina}));
        ASSERT_GE(nuovi_inviati().size(), 3u);
        EXPECT_EQ(nuovi_inviati()[2].params.at(0), testo("service-token"));
        EXPECT_EQ(DatiOnline::id, 42u);
        // Half a second past the wait, so the sign-out that follows it has surely run.
        seconds(static_cast<float>(LoginSchermataElimina::kAttesaScrittura) + 0.5f);
        // The sign-out closed the connection (a new one starts with an empty list) and the last
        // logout waits for it.
        EXPECT_EQ(comandi(), std::vector<std::string>{kLogout});
        EXPECT_EQ(DatiOnline::id, 0u);
        // Each screen class keeps its own service: the deletion fills its own state and leaves
        // that of LoginSchermataBase empty.
        EXPECT_EQ(LoginSchermataElimina::classe.auth, auth);
        EXPECT_EQ(LoginSchermataBase::classe.auth, nullptr);
        ricomincia();
    }
}

TEST_F(EliminaFixture, AFailedProviderFlowSendsNothingAndTakesTheWaitingAway) {
    schermata_elimina();
    // A cancelled sign-in must also stop the deletion command, which would otherwise follow the
    // token.
    google->risposte.push_back({Esito::annullato, {}, {}});
    elimina->login_google2();
    seconds(1);
    EXPECT_FALSE(visibile(pc->msg_go));
    EXPECT_EQ(nuovi(), std::vector<std::string>{});
}

}  // namespace
