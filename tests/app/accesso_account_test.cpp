// Account sign-in on the real scenes, with the desktop services against the loopback test
// provider of tests/services: scene 1's test-provider button runs the whole flow up to the
// token waiting for the server; while the browser has not come back the address is shown and
// Escape cancels with a message; the friends scene's deletion goes through its confirmation
// to its own provider window.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "../services/provider_finto.hpp"
#include "account/dati_online.hpp"
#include "account/servizi_accesso.hpp"
#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/server_address.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "session/parametri_comunicazione.hpp"
#include "test_wait.hpp"
#include "texts/leggi_testi.hpp"

namespace {

using namespace oidc_test;
namespace lines = pig::texts::lines;
constexpr float kFrame = 1.0f / 60;

// Settings, log capture, provider override and server address are shared by the whole process, so
// the constructor sets them and the destructor undoes them. The provider is declared before the
// engine and so outlives it.
struct AccessoSceneTest : ::testing::Test {
    ProviderFinto provider;
    pig::engine::Engine e;
    std::mutex m;
    std::vector<std::string> righe;  // the log, from any thread

    AccessoSceneTest() {
        pig::engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset();
        pig::log::log_quiet();
        // Services may log from their own threads while a test reads the lines, so writer and
        // reader take the same mutex.
        pig::log::set_log_capture([this](pig::log::LogLevel, std::string_view l) {
            std::lock_guard lock(m);
            righe.emplace_back(l);
        });
        // The test starts no server at this address, so a sign-in gets as far as the token and
        // stops there.
        pig::app::set_server_address("127.0.0.1", 1);
        // The part after # reaches the provider as login_hint, which the first test checks as
        // "alice".
        set_provider_override(kProviderTest,
                              *parse_provider_option("test=" + provider.issuer() + "#alice"));
        pig::app::register_scenes(e);
    }
    ~AccessoSceneTest() override {
        // The scenes go first, while the settings and the log capture they may use are still
        // there. The capture has to be removed before the mutex and the lines it writes to are
        // destroyed.
        e.clear();
        reset();
        pig::log::set_log_capture({});
        clear_provider_override();
        pig::app::clear_server_address();
    }
    static void reset() {
        pig::app::reset_class_state();
        // A new store in memory keeps one test's identity from showing up in the next. The
        // language is fixed because a test compares a message with its text.
        pig::engine::install_settings(std::make_unique<pig::engine::MemorySettingsStore>());
        pig::engine::settings().set_string("lingua", "ENGLISH");
        pig::engine::settings().set_string("numero_lingue", "7");
    }
    // The identity a previous run left: an account (id not 0) or a guest.
    static void conservato(std::uint64_t id) {
        auto& s = pig::engine::settings();
        s.set_int("settato", 1);
        // The two flags are opposites: 77 gives logged in 1 and guest 0, while 0 gives logged in 0
        // and guest 1.
        s.set_int("giocoLoggato", id ? 1 : 0);
        s.set_int("giocoGuest", id ? 0 : 1);
        s.set_string("id", std::to_string(id));
        s.set_int("pin", 123456);
        s.set_int("auth", 0);
        s.set_string("link_auth", "0");
        s.set_string("nome_utente", id ? "Conto" : "Ospite");
    }
    // From the start scene, as a run does, to `scena`.
    void apri(int scena) {
        // The start scene gets two frames before the target replaces it. Tests that need a stored
        // identity write it before calling this, so that startup already finds it.
        e.load_scene_now(pig::app::scena::avvio);
        e.step(kFrame);
        e.step(kFrame);
        e.load_scene_now(scena);
        e.step(kFrame);
    }

    bool logged(const std::string& parte) {
        std::lock_guard lock(m);
        for (const auto& l : righe)
            if (l.find(parte) != std::string::npos) return true;
        return false;
    }
    // An object that does not exist counts as inactive, and so does one whose parent is switched
    // off. A false result therefore does not tell hidden from absent.
    bool attivo(const char* nome) const {
        auto* o = e.find(nome);
        return o && o->active_in_hierarchy();
    }
    // Presses the button directly, without focus or input. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void click(const char* nome) {
        auto* o = e.find(nome);
        ASSERT_NE(o, nullptr) << nome;
        auto* b = o->get<pig::engine::Button>();
        ASSERT_NE(b, nullptr) << nome;
        b->click();
    }
    template <class P>
    bool frames_until(P p) {
        // The flow advances partly in engine frames and partly outside them, so each try runs a
        // frame before it looks at the condition. False means that the condition was not met in
        // the time allowed.
        return pig::test::eventually([&] {
            e.step(kFrame);
            return p();
        });
    }
    // The browser follows the authorization address to the loopback redirect.
    void browser_segue() {
        // Plays the browser inside the hook. The provider learns the request before the redirect
        // is followed, because the redirect can set off the token exchange at once. The state goes
        // back as it came, since the client uses it to match the answer to its request.
        pig::engine::Device::set_open_url_hook([this](const std::string& url) {
            auto q = query_di(url);
            provider.set_authorize(q);
            http_get(q["redirect_uri"] + "?code=c-1&state=" + url_encode(q["state"]));
            return true;
        });
    }
};

TEST_F(AccessoSceneTest, TheTestProvidersButtonSignsInUpToTheServerStep) {
    // The hook has to be in place before the click, which opens the address.
    browser_segue();
    apri(pig::app::scena::accesso);
    EXPECT_EQ(e.find("Google"), nullptr) << "no client id configured";
    EXPECT_EQ(e.find("Apple"), nullptr) << "no client id configured";
    click("Test");
    ASSERT_TRUE(frames_until([&] { return logged("identity token ready"); }));
    EXPECT_EQ(provider.visto().authorize.at("login_hint"), "alice");
    // The code given to the redirect must be the one that the client exchanges for a token.
    EXPECT_EQ(provider.visto().token.at("code"), "c-1");
    EXPECT_FALSE(logged("c-1")) << "the code is never logged";
}

TEST_F(AccessoSceneTest, WhileTheBrowserIsAwayTheAddressShowsAndEscapeCancelsWithAMessage) {
    std::string aperto;
    // Reports the address as opened but never calls the redirect, so the sign-in stays pending
    // until it is cancelled.
    pig::engine::Device::set_open_url_hook([&](const std::string& url) {
        aperto = url;
        return true;
    });
    apri(pig::app::scena::accesso);
    click("Test");
    ASSERT_TRUE(frames_until([&] { return attivo("Indirizzo") && attivo("Annulla"); }));
    auto* label = e.find("Indirizzo")->get<pig::engine::Label>();
    // The label may hold other words around the address, so it is searched; the next check wants
    // the provider's endpoint at the very start of the address.
    EXPECT_NE(label->text.find(aperto), std::string::npos) << label->text;
    EXPECT_EQ(aperto.rfind(provider.issuer() + "/authorize?", 0), 0u) << aperto;

    e.input().inject_key(pig::engine::Key::Escape);
    ASSERT_TRUE(frames_until([&] { return !attivo("Indirizzo"); }));
    auto* p = ParametriComunicazioneBase::questoBase.get();
    ASSERT_NE(p, nullptr);
    const std::string atteso = LeggiTesti::leggiRiga(lines::accesso_non_riuscito);
    // Text and visibility are tested in the same frame, as the text alone could be set while the
    // window is still hidden.
    EXPECT_TRUE(frames_until([&] { return p->msg_text->text == atteso && attivo("Messaggio"); }))
        << p->msg_text->text;
    EXPECT_FALSE(logged("identity token ready"));
}

TEST_F(AccessoSceneTest, TheWaitEndsWithEscapeAsAKeyOrAsTheTerminalsLossOfFocus) {
    pig::engine::Device::set_open_url_hook([](const std::string&) { return true; });
    // The second round starts a new sign-in after a cancelled one, so it also shows that the first
    // left nothing in the way.
    for (bool come_tasto : {true, false}) {
        SCOPED_TRACE(come_tasto ? "key" : "focus taken away");
        apri(pig::app::scena::accesso);
        click("Test");
        ASSERT_TRUE(frames_until([&] { return attivo("Annulla"); }));
        // One more frame passes after the button appears before the focus is expected on it. The
        // second case depends on this, since it takes that focus away.
        e.step(kFrame);
        ASSERT_NE(e.focus(), nullptr);
        ASSERT_EQ(e.focus()->game_object().name(), "Annulla");
        if (come_tasto)
            e.input().inject_key(pig::engine::Key::Escape);
        else
            e.set_focus(nullptr);
        // Waits for the shared address to empty as well as for the button to go, so that the next
        // round does not meet the remains of this one.
        EXPECT_TRUE(frames_until(
            [&] { return !attivo("Annulla") && AccessoInCorso::indirizzo().empty(); }));
    }
}

TEST_F(AccessoSceneTest, DeletionConfirmsThenOffersTheProvidersAndSignsInWithThem) {
    browser_segue();
    conservato(77);
    apri(pig::app::scena::lista_amici);
    ASSERT_TRUE(attivo("Elimina"));
    ASSERT_TRUE(attivo("Esci"));
    // The providers for deletion stay hidden until the confirmation has been accepted.
    EXPECT_FALSE(attivo("EliminaAccount"));
    click("Elimina");
    auto* p = ParametriComunicazioneBase::questoBase.get();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(
        frames_until([&] { return p->finestraConferma->game_object().active_in_hierarchy(); }));
    EXPECT_FALSE(attivo("Amici"));
    // Accepts through the window's own handler; the frame after it lets the scene bring up the
    // providers.
    p->finestraConferma->confermaOK();
    e.step(kFrame);
    ASSERT_TRUE(attivo("EliminaAccount"));
    click("Test");
    ASSERT_TRUE(frames_until([&] { return logged("identity token ready"); }));
    EXPECT_EQ(DatiOnline::id, 77u) << "nothing is cleared before the server has the requests";
}

TEST_F(AccessoSceneTest, AGuestHasNoAccountButtonsOnTheFriendsList) {
    // An id of 0 stores a guest, who has no account to delete or leave.
    conservato(0);
    apri(pig::app::scena::lista_amici);
    EXPECT_FALSE(attivo("Elimina"));
    EXPECT_FALSE(attivo("Esci"));
}

}  // namespace
