/*
 * Asks a yes-or-no question in the scene's confirmation window, which is found by name each time,
 * so no pointer outlives a scene. chiedi may stop the game clock, then passes the two answers to
 * RichiestaConferma along with a separate action list. The window's buttons and annulla_domanda
 * end in that same behaviour, so the back key and No take one path.
 */
#include "app/domanda.hpp"

#include "app/kit_online.hpp"
#include "log/log.hpp"
#include "screen_actions/animazione.hpp"
#include "ui/finestre.hpp"

namespace pig::app {

namespace {

constexpr const char* kFinestra = "Conferma";
constexpr const char* kLista = "Domanda";

RichiestaConferma* richiesta(engine::Engine& e) {
    engine::GameObject* o = e.find(kFinestra);
    return o ? o->get<RichiestaConferma>() : nullptr;
}

// Returns the question list, making it when the scene has none; later questions in that scene
// reuse it.
ElencoAnimazioni& lista(engine::Engine& e) {
    if (engine::GameObject* o = e.find(kLista))
        if (auto* l = o->get<ElencoAnimazioni>()) return *l;
    return e.create_object(kLista).add<ElencoAnimazioni>();
}

// Subscribes a button to one of the window's answers. The window is looked up at the click, and an
// exception thrown by the answer is logged by kit::sicuro.
void premi(engine::Handle<engine::Button> b, engine::Handle<RichiestaConferma> r,
           void (RichiestaConferma::*op)()) {
    if (auto* button = b.get())
        button->on_click.subscribe(kit::sicuro("question", [r, op] {
            if (RichiestaConferma* w = r.get()) (w->*op)();
        }));
}

}  // namespace

void finestra_domanda(engine::Engine& e) {
    const kit::FinestraConferma f = kit::finestra_conferma(e);
    auto& r = f.finestra->add<RichiestaConferma>();
    r.text = f.testo;
    const engine::Handle<RichiestaConferma> h(r);
    premi(f.si, h, &RichiestaConferma::confermaOK);
    premi(f.no, h, &RichiestaConferma::confermaAnnulla);
}

void chiedi(texts::TextLine domanda, std::function<void()> si, bool ferma_il_gioco) {
    engine::Engine& e = engine::Engine::current();
    RichiestaConferma* r = richiesta(e);
    if (!r) {
        log::log_error("no confirmation window on this screen: done without asking");
        if (si) si();
        return;
    }
    if (r->game_object().active_self()) return;
    // Stays a function that does nothing when the clock was not stopped here, so both answers can
    // call it without a check.
    std::function<void()> riprendi = [] {};
    // Time already stopped (an advert is up) is left to whoever stopped it.
    if (const float scala = e.clock().time_scale(); ferma_il_gioco && scala > 0) {
        e.clock().set_time_scale(0);
        riprendi = [scala] {
            if (!engine::Engine::has_current()) return;
            engine::Clock& clock = engine::Engine::current().clock();
            // Restores the scale only if time is still stopped. With a scale of 1 before the
            // question, 0 goes back to 1, but a value set by someone else meanwhile is kept.
            if (clock.time_scale() == 0) clock.set_time_scale(scala);
        };
    }
    r->visualizzaFinestraConferma(
        [riprendi, si = std::move(si)] {
            // Time runs again before the action, so the action, which may leave the scene, does
            // not start with a stopped clock.
            riprendi();
            if (si) si();
        },
        riprendi, {}, lista(e), kit::riga(domanda));
}

// False means that no question was up, so the caller can go on to use the key for something else.
bool annulla_domanda() {
    if (!engine::Engine::has_current()) return false;
    RichiestaConferma* r = richiesta(engine::Engine::current());
    if (!r || !r->game_object().active_self()) return false;
    r->confermaAnnulla();
    return true;
}

}  // namespace pig::app
