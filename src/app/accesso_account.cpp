/*
 * Builds the account sign-in parts of a screen and follows a sign-in that waits for the browser.
 * The provider buttons hold a handle to the screen's flows and look it up at the click, so a press
 * after the screen is gone does nothing. While a sign-in waits, AttesaAccesso polls the address
 * held by AccessoInCorso and shows or hides its label and cancel button to match.
 * AvvisoAccessoFallito wraps the failure handler that is already set, so it has to start after the
 * screen's own behaviour has set one.
 */
#include "app/accesso_account.hpp"

#include "account/login_schermata.hpp"
#include "account/login_schermata_elimina.hpp"
#include "account/servizi_accesso.hpp"
#include "app/kit.hpp"
#include "services/oidc_flow.hpp"
#include "services/oidc_servizi.hpp"
#include "session/parametri_comunicazione_base.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::app {

using engine::GameObject;
using kit::top_left;
namespace lines = texts::lines;

namespace {
account::FlussiAccesso* come_flussi(const engine::Handle<engine::Behaviour>& h) {
    return dynamic_cast<account::FlussiAccesso*>(h.get());
}
}  // namespace

// Polls the waiting address once a frame: first the ways to cancel, then the display. An empty
// address means that nothing waits, so neither Escape nor a lost focus cancels anything then.
void AttesaAccesso::update() {
    const std::string url = services::AccessoInCorso::indirizzo();
    // Escape cancels: as a key where the frontend passes it on, and, in the terminal, which
    // spends Escape on taking the focus away, as the cancel button losing the focus to nothing.
    const auto* fuoco = engine().focus();
    // Uses the flag of the previous frame, so it must be read before the flag is renewed below.
    // Focus that moves from the cancel button to another widget does not count, because fuoco is
    // then not null.
    const bool fuoco_perso = fuoco_su_annulla_ && !fuoco;
    GameObject* b_annulla = annulla.get();
    fuoco_su_annulla_ = fuoco && b_annulla && &fuoco->game_object() == b_annulla;
    if (!url.empty() && (fuoco_perso || engine().input().key_pressed(engine::Key::Escape))) {
        fuoco_su_annulla_ = false;
        services::AccessoInCorso::annulla();
        return;
    }
    // The rest runs just when the address changes. Without this the focus would be put back on the
    // cancel button in each frame and the player could not move it.
    if (url == mostrato_) return;
    mostrato_ = url;
    if (auto* l = indirizzo.get()) {
        l->text =
            url.empty() ? "" : LeggiTesti::leggiRiga(lines::accesso_apri_indirizzo) + " " + url;
        l->game_object().set_active(!url.empty());
    }
    if (GameObject* b = annulla.get()) {
        b->set_active(!url.empty());
        if (!url.empty())
            if (auto* button = b->get<engine::Button>()) engine().set_focus(button);
    }
}

void AttesaAccesso::on_destroy() {
    services::AccessoInCorso::annulla();
}

// Adds the failure message to whichever of the two screen types flussi points at. A handle to
// something else, or to nothing, leaves all handlers as they are.
void AvvisoAccessoFallito::start() {
    const engine::Handle<engine::Behaviour> self(this);
    auto avviso = [] {
        if (auto* p = ParametriComunicazioneBase::questoBase.get())
            p->msg(LeggiTesti::leggiRiga(lines::accesso_non_riuscito));
    };
    if (auto* base = dynamic_cast<account::LoginSchermataBase*>(flussi.get())) {
        auto prima = base->loginNo;
        // The earlier handler is copied into the new one before being replaced, and runs first, so
        // the screen has done its own clean-up when the message is queued.
        base->loginNo = [prima, avviso] {
            if (prima) prima();
            avviso();
        };
    } else if (auto* el = dynamic_cast<account::LoginSchermataElimina*>(flussi.get())) {
        auto prima = el->loginNo;
        el->loginNo = [prima, avviso] {
            if (prima) prima();
            avviso();
        };
    }
}

// Rows are 40 apart and y moves on only when a button is made, so an absent provider leaves no
// gap: from y = 100 with Google and Test alone, the rows are at 100 and 140.
engine::Button* pulsanti_accesso(GameObject& parent, float x, float y,
                                 engine::Handle<engine::Behaviour> flussi) {
    engine::Button* primo = nullptr;
    auto aggiungi = [&](const char* nome, texts::TextLine riga, auto azione) {
        auto& b = kit::button(parent, nome, top_left(x, y, 360, 20), riga, [flussi, azione] {
            if (auto* f = come_flussi(flussi)) azione(*f);
        });
        y += 40;
        if (!primo) primo = &b;
    };
    if (account::ServiziAccesso::google())
        aggiungi("Google", lines::accesso_google,
                 [](account::FlussiAccesso& f) { f.login_google2(); });
    auto apple = account::ServiziAccesso::apple();
    if (apple && apple->IsCurrentPlatformSupported())
        aggiungi("Apple", lines::accesso_apple,
                 [](account::FlussiAccesso& f) { f.login_apple2(); });
    if (account::ServiziAccesso::test())
        aggiungi("Test", lines::accesso_test, [](account::FlussiAccesso& f) {
            // The service is asked for again at the click, not kept from when the button was
            // built.
            f.login_google_con(account::ServiziAccesso::test());
        });
    return primo;
}

void assicura_servizi_accesso() {
    if (!account::ServiziAccesso::DefaultInstance()) services::installa_servizi_desktop();
}

// The failure notice is added last on "Login", after LoginSchermata, so that its start finds the
// handlers it has to wrap. The returned screen is the one the provider buttons should be given as
// their flows.
account::LoginSchermataBase& schermata_accesso(engine::Engine& e, engine::Behaviour& sessione) {
    e.create_object("Completamenti").add<account::Completamenti>();
    GameObject& o = e.create_object("Login");
    o.set_active(false);  // configured before it starts
    auto& base = o.add<account::LoginSchermataBase>();
    // A missing service or configuration leaves webClientId at its default.
    if (auto g = account::ServiziAccesso::google())
        if (g->Configuration()) base.webClientId = g->Configuration()->WebClientId;
    auto& schermata = o.add<account::LoginSchermata>();
    schermata.parametriBase = dynamic_cast<ParametriComunicazioneBase*>(&sessione);
    o.add<AvvisoAccessoFallito>().flussi = static_cast<engine::Behaviour*>(&base);
    o.set_active(true);
    return base;
}

// Needs the "Messaggio" window to exist already, so it is called after finestre_online; without
// that window it adds nothing.
void attesa_accesso(engine::Engine& e) {
    GameObject* finestra = e.find("Messaggio");
    if (!finestra) return;
    GameObject& o = finestra->add_child("AttesaBrowser");
    o.rect() = kit::stretched();
    // A plain label: the address is not a text of the resources. It is long, so it takes the
    // screen's width below the message, inside the window that is on top while the sign-in waits.
    GameObject& riga = o.add_child("Indirizzo");
    // Relative to the message window. With that window at (80, 140), the label starts at canvas x
    // = 80 - 70 = 10 and y = 140 + 40 = 180, and ends at x = 790, which keeps it on the 800-wide
    // canvas.
    riga.rect() = top_left(-70, 40, 780, 160);
    auto& label = riga.add<engine::Label>();
    label.color = engine::Color::yellow();
    riga.set_active(false);
    auto& annulla = kit::button(o, "Annulla", top_left(200, 210, 240, 20), lines::accesso_annulla,
                                [] { services::AccessoInCorso::annulla(); });
    // Label and button start hidden, which matches the empty mostrato_ of a new AttesaAccesso: its
    // update changes nothing until an address appears.
    annulla.game_object().set_active(false);
    auto& a = o.add<AttesaAccesso>();
    a.indirizzo = label;
    a.annulla = annulla.game_object();
}

}  // namespace pig::app
