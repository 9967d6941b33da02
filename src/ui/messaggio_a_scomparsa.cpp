/*
 * Slides a notice panel through closed, opening, waiting and closing, with class-wide flags for
 * news, sound and the open panel. show(false) and chiudi() set the state and the speed, and
 * update() then moves the panel frame by frame. The attivaMessaggio methods set the flags and
 * repaint the handle. On a new screen creazione() applies the flags left by the previous one.
 */
#include "ui/messaggio_a_scomparsa.hpp"

#include <cmath>

#include "engine/engine.hpp"

using pig::engine::Color;
using pig::engine::Engine;

void MessaggioAScomparsa::reset() {
    attivareAApertura = false;
    bMessaggioAttivato = false;
    bSuonoAttivato = false;
}

void MessaggioAScomparsa::awake() {
    start_routine(creazione());
}

pig::engine::Routine MessaggioAScomparsa::creazione() {
    co_await pig::engine::end_of_frame();
    // The news (and a sound still due) pending on the previous screen, and its open panel.
    attivaMessaggio3(bMessaggioAttivato);
    // A new panel starts as chiuso, so show() accepts the call and slides it open again. This
    // comes after the news is replayed because opening clears the news flags.
    if (attivareAApertura) show(false);
    co_await pig::engine::wait_seconds(1.5f);
    // The sound flag outlives the wait unless something clears it earlier, so a panel created
    // within these 1.5 seconds can still find the sound due.
    bSuonoAttivato = false;
}

float MessaggioAScomparsa::altezza() const {
    const pig::engine::GameObject* pannello = rect.get();
    return pannello ? pannello->rect().size_delta.y : 0.f;
}

void MessaggioAScomparsa::dipingi_maniglia(Color c) {
    if (auto* m = maniglia.get()) m->color = c;
}

void MessaggioAScomparsa::suona() {
    if (auto* s = suono.get()) s->play();
}

void MessaggioAScomparsa::show(bool automatico) {
    if (automatico) {
        dipingi_maniglia(kColoreNotizia);
        suona();
        return;
    }
    // Opening again during a slide or the wait would restart the timer and the state, so only a
    // closed panel goes on.
    if (stato != StatoApertura::chiuso) return;
    attivareAApertura = true;
    secondiPassati = 0;
    stato = StatoApertura::inApertura;
    // Units per second: a height of 200 over 0.5 seconds gives 400.
    velocitaDiApertura = altezza() / secondiDiApertura;
    // Opening the panel counts as having seen the news: the flags are cleared and the handle turns
    // white.
    attivaMessaggio2(false);
}

void MessaggioAScomparsa::chiudi() {
    attivareAApertura = false;
    manuale = false;
    stato = StatoApertura::inChiusura;
    // The speed comes from the full height, so a panel tapped when half open closes in half the
    // time.
    velocitaDiChiusura = altezza() / secondiDiChiusura;
}

void MessaggioAScomparsa::onClick() {
    if (stato == StatoApertura::chiuso)
        show(false);
    else
        chiudi();
}

void MessaggioAScomparsa::attivaMessaggio(bool s) {
    // Must be set before the call below, which reads it to decide whether to play the sound.
    bSuonoAttivato = s;
    attivaMessaggio2(s);
}

void MessaggioAScomparsa::attivaMessaggio2(bool s) {
    bMessaggioAttivato = s;
    if (!s) {
        bSuonoAttivato = false;
        dipingi_maniglia(kColoreNormale);
        return;
    }
    dipingi_maniglia(kColoreNotizia);
    if (bSuonoAttivato) suona();
}

// Unlike attivaMessaggio(), a true argument leaves bSuonoAttivato alone, so the sound plays only
// if it was already due.
void MessaggioAScomparsa::attivaMessaggio3(bool s) {
    bMessaggioAttivato = s;
    if (!s) bSuonoAttivato = false;
    attivaMessaggio2(s);
}

namespace {
// A slide of zero seconds has an infinite speed: it ends in its first frame.
float passo(float velocita, float secondi, float distanza) {
    // An infinite speed gives infinity, or NaN when the frame time is zero; isfinite() catches
    // both and the full distance is used.
    const float p = velocita * secondi;
    return std::isfinite(p) ? p : distanza;
}
}  // namespace

void MessaggioAScomparsa::update() {
    pig::engine::GameObject* pannello = rect.get();
    const auto& clock = Engine::current().clock();
    switch (stato) {
        case StatoApertura::inApertura: {
            if (!pannello) return;
            const float h = altezza();
            float& y = pannello->rect().anchored_position.y;
            y += passo(velocitaDiApertura, clock.unscaled_delta_time(), h);
            // The comparison is strict: a panel that lands exactly on h changes state only on a
            // later step that goes past it.
            if (y > h) {
                y = h;
                // While manuale is set the state stays inApertura and each overshoot is cut back
                // to h. Once it is cleared, the next overshoot starts the wait.
                if (!manuale) stato = StatoApertura::inAttesaChiusura;
            }
            break;
        }
        case StatoApertura::inAttesaChiusura:
            if (manuale) return;
            // Counts from the zero that show() set when the opening began; the slide itself adds
            // nothing.
            secondiPassati += clock.delta_time();
            if (secondiPassati > secondiDiAttesaChiusura) chiudi();
            break;
        case StatoApertura::inChiusura: {
            if (!pannello) return;
            float& y = pannello->rect().anchored_position.y;
            y -= passo(velocitaDiChiusura, clock.unscaled_delta_time(), altezza());
            if (y < 0) {
                y = 0;
                stato = StatoApertura::chiuso;
            }
            break;
        }
        case StatoApertura::chiuso:
        case StatoApertura::None:
            break;
    }
}
