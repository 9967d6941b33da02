/*
 * Keeps two lists of interruptible entries and runs them on demand, one-shot entries first, then
 * the kept ones. The behaviours below add themselves in start, reaching the registry through
 * VariabiliGlobali::questo, and do nothing when there is none. One-shot behaviours take themselves
 * out again in on_destroy.
 */
#include "screen_actions/interrompi.hpp"

#include <algorithm>

#include "engine/engine.hpp"
#include "log/log.hpp"
#include "screen_actions/variabili_globali.hpp"

// Only destruction skips an entry: interrupting is how a hidden piece of the old match is
// silenced or removed, and how a hidden object is shown again.
Interrompi* InterrompiAzioni::Voce::live() const {
    // An entry that is not a behaviour has no handle to watch, so its owner must keep it alive
    // while it is registered.
    if (!is_behaviour) return entry;
    const pig::engine::Behaviour* b = behaviour.get();
    return !b || b->destroy_pending() ? nullptr : entry;
}

InterrompiAzioni::Voce InterrompiAzioni::voce(Interrompi& i) {
    Voce v;
    v.entry = &i;
    if (auto* b = dynamic_cast<pig::engine::Behaviour*>(&i)) {
        v.behaviour = b;
        v.is_behaviour = true;
    }
    return v;
}

void InterrompiAzioni::aggiungiInterr(Interrompi& interr) {
    azioniDaInterrompere.push_back(voce(interr));
}

void InterrompiAzioni::aggiungiInterrGlobali(Interrompi& interr) {
    azioniDaInterrompereGlobali.push_back(voce(interr));
}

// Duplicates are not merged: an entry added twice needs two removals.
void InterrompiAzioni::rimuoviInterr(Interrompi& interr) {
    auto it = std::find_if(azioniDaInterrompere.begin(), azioniDaInterrompere.end(),
                           [&](const Voce& v) { return v.entry == &interr; });
    if (it != azioniDaInterrompere.end()) azioniDaInterrompere.erase(it);
}

void InterrompiAzioni::interrompi() {
    // Entries may register or remove entries while they run: work on copies.
    const auto one_shot = std::exchange(azioniDaInterrompere, {});
    // The member list is already empty here, so an entry registered during this loop waits for the
    // next run. Each call has its own try, so one failure does not stop the rest.
    for (const Voce& v : one_shot) {
        try {
            if (Interrompi* i = v.live()) i->interrompi();
        } catch (const std::exception& e) {
            pig::log::log_error("interruption failed: {}", e.what());
        } catch (...) {
        }
    }
    // Copied after the one-shot entries have run, so a kept entry they add is still included in
    // this run.
    const auto kept = azioniDaInterrompereGlobali;
    for (const Voce& v : kept) {
        try {
            if (Interrompi* i = v.live()) i->interrompi();
        } catch (const std::exception& e) {
            pig::log::log_error("interruption failed: {}", e.what());
        } catch (...) {
        }
    }
}

namespace {
InterrompiAzioni* registry() {
    VariabiliGlobali* g = VariabiliGlobali::questo.get();
    return g && g->interrompi ? g->interrompi.get() : nullptr;
}
}  // namespace

void InterrompiAbilitaOggetto::start() {
    if (auto* r = registry()) r->aggiungiInterrGlobali(*this);
}

void InterrompiAbilitaOggetto::interrompi() {
    game_object().set_active(abilita);
}

void InterrompiDistruggiOggetto::start() {
    if (auto* r = registry()) r->aggiungiInterr(*this);
}

void InterrompiDistruggiOggetto::interrompi() {
    engine().destroy(game_object());
}

void InterrompiDistruggiOggetto::on_destroy() {
    if (auto* r = registry()) r->rimuoviInterr(*this);
}

void InterrompiSuono::start() {
    sorgenteAudio = game_object().get<pig::engine::AudioSource>();
    if (auto* r = registry()) {
        if (globale) {
            r->aggiungiInterrGlobali(*this);
        } else {
            r->aggiungiInterr(*this);
        }
    }
}

// A global one survives to be stopped again at later runs.
void InterrompiSuono::interrompi() {
    if (auto* s = sorgenteAudio.get()) s->stop();
    if (!globale) engine().destroy(game_object());
}

// Kept entries are not removed; live() skips them once destroyed.
void InterrompiSuono::on_destroy() {
    if (globale) return;
    if (auto* r = registry()) r->rimuoviInterr(*this);
}
