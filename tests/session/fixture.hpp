// A headless engine holding one online screen: the global-state object with its action list,
// a live options object (English texts from the source tree), and a Pig session controller
// configured with every panel, label and window, plus empty scenes 1, 2, 4 and 8 so that a
// requested switch can be seen. Clean class-wide state before and after each test.
//
// The controller's protocol object does not connect: `leggi_messaggi` is off, so nothing calls
// its per-frame step, and the test hands it messages itself (`ricevi`) and reads what it queued
// (`inviati`).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/class_state.hpp"
#include "account/dati_online.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "friends/class_state.hpp"
#include "log/log.hpp"
#include "net/bytes.hpp"
#include "net/message.hpp"
#include "net/params.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "session/parametri_comunicazione.hpp"
#include "session/uscita.hpp"
#include "texts/class_state.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"
#include "ui/class_state.hpp"

namespace session_test {

using namespace pig::engine;
// Fixed step for the frames that frames() runs; seconds() divides by it to turn a duration into a
// frame count, so test time never depends on the real clock.
constexpr float kFrame = 1.0f / 60.0f;
namespace lines = pig::texts::lines;

// Called by both the constructor and the destructor of the fixture. The new memory store matters
// as much as the resets: a user name saved by one test would otherwise still be readable through
// settings() in the next.
inline void reset_all() {
    pig::session::reset_class_state();
    pig::account::reset_class_state();
    pig::friends::reset_class_state();
    pig::ui::reset_class_state();
    pig::texts::reset_class_state();
    VariabiliGlobali::reset();
    install_settings(std::make_unique<MemorySettingsStore>());
}

inline std::string riga(pig::texts::TextLine l) {
    return LeggiTesti::leggiRiga(l);
}

// A parameter on the wire: text or raw little-endian bytes.
inline pig::net::Bytes testo(std::string_view s) {
    return pig::net::param_text(s);
}
inline pig::net::Bytes u64(std::uint64_t v) {
    pig::net::Bytes b(8);
    // Byte i takes bits 8*i to 8*i+7, and the cast drops everything above them: 42 becomes 2A
    // followed by seven zero bytes.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
// The value goes through an unsigned type before the shift, so a negative number gives its two's
// complement bytes: -1 is FF FF FF FF, and 123456 is 40 E2 01 00.
inline pig::net::Bytes i32(std::int32_t v) {
    pig::net::Bytes b(4);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
    return b;
}
inline pig::net::Bytes byte(std::uint8_t v) {
    return {v};
}

// One request as queued: its command ("01 1E") and its parameters.
struct Inviato {
    std::string cmd;
    // Holds the real parameters only; inviati() has already dropped the entry at index 0.
    std::vector<pig::net::Bytes> params;
};

// googletest builds a new object for each test, so the engine, the error list and the controller
// pointer are not shared between cases.
struct SessionFixture : ::testing::Test {
    Engine e;
    std::vector<std::string> errori;
    // Null until avvia() has run. It does not own the controller, so a test that destroys that
    // object must point it at a new one before going on.
    ParametriComunicazione* pc = nullptr;

    SessionFixture() {
        Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset_all();
        pig::log::log_quiet();
        // The callback holds `this`, which is why the destructor has to take it off. Lines are
        // copied into strings, since a string_view owns no text.
        pig::log::set_log_capture([this](pig::log::LogLevel l, std::string_view line) {
            if (l == pig::log::LogLevel::error) errori.emplace_back(line);
        });
        for (int s : {1, 2, 4, 8})
            e.register_scene(s, "scena " + std::to_string(s), [](Engine&) {});
        e.create_object("opzioni").add<OpzioniBase>().lingua = "ENGLISH";
        // The list and the object that publishes it sit on one game object. lista() and idle()
        // reach the list through the static questoBase, so they need this object alive.
        GameObject& g = e.create_object("VariabiliGlobali");
        auto& lista = g.add<ElencoAnimazioni>();
        g.add<VariabiliGlobali>().elencoGlobale = &lista;
    }
    ~SessionFixture() override {
        // The objects go first, while the log capture and the class-wide state are still in place
        // for anything they do on the way out. The capture is then removed before `errori`, which
        // it writes to, is destroyed with the other members.
        e.clear();
        pig::log::set_log_capture({});
        reset_all();
    }

    // Sets the child's own active flag in both cases, and hidden is the default. Panels made
    // visible in controller() let a test see them close: sign-up closes `sceltaPartita_base`, and
    // an invitation code closes `invita`.
    GameObject& figlio(GameObject& parent, const char* nome, bool visibile = false) {
        GameObject& o = parent.add_child(nome);
        o.set_active(visibile);
        return o;
    }

    // A configured Pig controller on a new root object; it starts at the next frame.
    ParametriComunicazione& controller(const char* nome = "Sessione") {
        GameObject& root = e.create_object(nome);
        auto& p = root.add<ParametriComunicazione>();
        p.leggi_messaggi = false;
        p.indirizzo = "127.0.0.1";
        p.porta = 1;
        p.principale = &figlio(root, "principale", true);
        p.scatto = &figlio(root, "scatto", true);
        p.torneo = &figlio(root, "torneo");
        p.invita = &figlio(root, "invita", true);
        p.sceltaPartita_base = &figlio(root, "sceltaPartita_base", true);
        p.login = &figlio(root, "login", true);
        GameObject& msg = figlio(root, "msg_go");
        p.msg_go = &msg;
        p.msg_text = &msg.add_child("testo").add<Label>();
        p.msg_ok = &figlio(msg, "ok");
        GameObject& invito = figlio(root, "msg_invito");
        p.msg_invito = &invito;
        p.msg_invito_text = &invito.add_child("testo").add<Label>();
        p.cartello_connessione_in_corso = &figlio(root, "cartello");
        p.pannello_visualizza_attesa_connessione = &figlio(root, "attesa");
        GameObject& news = figlio(root, "notizie", true);
        auto& m = news.add<MessaggioAScomparsa>();
        m.maniglia = &news.add_child("maniglia").add<Image>();
        // The component's `rect` is the very object it sits on, while the handle is a child image;
        // the tests read the handle's colour to see that news has arrived.
        m.rect = &news;
        p.messaggioGiocatoriOnline = &m;
        p.tx_numeroGiocatoriScatto = &root.add_child("scatto_n").add<RichLabel>();
        p.tx_numeroConnessioniAttive = &root.add_child("connessi_n").add<RichLabel>();
        p.nome_utente = &root.add_child("nome_utente").add<Label>();
        p.nomeAmico = &root.add_child("nome_amico").add<InputField>();
        GameObject& finestra_nome = figlio(root, "finestra_nome");
        auto& rn = finestra_nome.add<RichiestaNome>();
        rn.nome_utente_input = &finestra_nome.add_child("campo").add<InputField>();
        // This is the component, not its game object, so a test asks for the window's visibility
        // through game_object().
        p.sceltaNome = &rn;
        GameObject& conferma = figlio(root, "finestra_conferma");
        auto& rc = conferma.add<RichiestaConferma>();
        rc.text = &conferma.add_child("testo").add<Label>();
        p.finestraConferma = &rc;
        return p;
    }

    // The usual screen: one controller, started.
    void avvia() {
        pc = &controller();
        frames(1);
    }

    // Reached through a static pointer and not through `pc`; the tests use it only after avvia()
    // has started a controller.
    pig::protocol::Comunicazione& comm() const {
        return *ParametriComunicazioneBase::comunicazione;
    }

    void ricevi(std::initializer_list<std::uint8_t> cmd, std::vector<pig::net::Bytes> params) {
        // The list opens with one empty entry, so the caller's parameters start at index 1:
        // {u64(42), byte(1)} arrives as p[1] and p[2]. inviati() skips the same entry on the way
        // out.
        pig::net::Parametri p{pig::net::Bytes{}};
        for (auto& b : params) p.push_back(std::move(b));
        comm().DatoRicevuto(pig::net::Bytes(cmd), p);
    }

    // Decodes the requests in the resend list and leaves the list as it was, so a second call
    // returns the earlier requests again. A test that wants only the new ones must compare with a
    // list taken before.
    std::vector<Inviato> inviati() const {
        std::vector<Inviato> out;
        for (const auto& d : comm().resend_list()) {
            auto m = pig::net::parse_client_payload(d.dato.dato).message;
            out.push_back({pig::net::to_hex(m.command), {m.params.begin() + 1, m.params.end()}});
        }
        return out;
    }
    std::vector<std::string> comandi() const {
        std::vector<std::string> out;
        for (const auto& i : inviati()) out.push_back(i.cmd);
        return out;
    }

    void frames(int n) { e.run_frames(static_cast<std::uint64_t>(n), kFrame); }
    // Adding one half rounds to the nearest frame, so a quotient just below a whole number does
    // not lose a frame to the cast: 0.5 s is 30 frames and 1 s is 60.
    void seconds(float s) { frames(static_cast<int>(s / kFrame + 0.5f)); }
    // Injects the press alone, then runs one frame in which the objects can react to it.
    void tap() {
        e.input().inject_pointer_down();
        frames(1);
    }
    ElencoAnimazioni& lista() const { return *VariabiliGlobaliBase::questoBase->elencoGlobale; }
    // Both lists count: one holds actions still to be done, the other those in motion.
    bool idle() const {
        return lista().animazioni_da_fare.empty() && lista().azioni_in_movimento.empty();
    }
    // Reads the object's own flag, whatever its parent's is; `msg_ok` can therefore be visible
    // here inside a hidden `msg_go`.
    bool visibile(const Handle<GameObject>& o) const { return o->active_self(); }
};

}  // namespace session_test
