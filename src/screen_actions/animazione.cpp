#include "screen_actions/animazione.hpp"

#include <algorithm>
#include <bit>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"

using pig::engine::Engine;
using pig::log::log_error;

// --- Animazione ---

void Animazione::Abilita() {
    set_enabled(true);
}

void Animazione::Fine_animazione() {
    ElencoAnimazioni* lista = elenco_animazioni.get();
    // With no list this does nothing, so an outermost list that has run dry is kept and can take
    // new actions. The link is cleared at the end, so a second call is harmless.
    if (!lista) return;
    set_enabled(false);
    engine().destroy(*this);
    lista->termina_animazione(*this);
    // Out of its list now: its destruction has nothing to take out.
    elenco_animazioni.reset();
}

// Covers actions destroyed without Fine_animazione. A pending one is just dropped; a running one
// held a slot, so the list must be moved on here or it would wait for ever.
void Animazione::on_destroy() {
    ElencoAnimazioni* lista = elenco_animazioni.get();
    if (!lista) return;
    const pig::engine::Handle<Animazione> self(this);
    auto& pending = lista->animazioni_da_fare;
    if (auto it = std::find(pending.begin(), pending.end(), self); it != pending.end())
        pending.erase(it);
    auto& running = lista->azioni_in_movimento;
    if (auto it = std::find(running.begin(), running.end(), self); it != running.end()) {
        running.erase(it);
        lista->prossima_animazione();
    }
}

// --- ElencoAnimazioni ---

void ElencoAnimazioni::accoda(Animazione& a) {
    animazioni_da_fare.emplace_back(a);
    a.elenco_animazioni = this;
}

// Only an outermost list starts on append; a nested one waits for its parent to call Abilita.
void ElencoAnimazioni::avvia_se_libera() {
    if (!elenco_animazioni.get() &&
        static_cast<std::int32_t>(azioni_in_movimento.size()) != azioni_contemporanee)
        prossima_animazione();
}

void ElencoAnimazioni::termina_animazione(Animazione& animazione) {
    const pig::engine::Handle<Animazione> h(&animazione);
    if (auto it = std::find(azioni_in_movimento.begin(), azioni_in_movimento.end(), h);
        it != azioni_in_movimento.end())
        azioni_in_movimento.erase(it);
    prossima_animazione();
}

void ElencoAnimazioni::prossima_animazione() {
    // A list queued for destruction starts nothing more: what it started would outlive it with no
    // list to end into. A hidden list goes on (its own step is off by design).
    if (destroy_pending()) return;
    if (animazioni_da_fare.empty()) {
        // Nothing left to start, but the list ends only when its last running action has ended.
        if (!azioni_in_movimento.empty()) return;
        if (abilitato) {
            // Cleared before ending, so that a repeated call cannot end the list twice.
            abilitato = false;
            Fine_animazione();
        }
        abilitato = false;
        return;
    }
    // Fills the free slots: with azioni_contemporanee 2, one running and three pending, one starts
    // and two stay. The size is read again at each pass because Abilita can end an action and
    // re-enter this method.
    while (static_cast<std::int32_t>(azioni_in_movimento.size()) < azioni_contemporanee &&
           !animazioni_da_fare.empty()) {
        const pig::engine::Handle<Animazione> h = animazioni_da_fare.front();
        animazioni_da_fare.pop_front();
        Animazione* a = h.get();
        if (!a || a->destroy_pending()) continue;
        // A pending action's own step is off until it starts: its object decides.
        if (!a->game_object().alive()) {
            // Skipped unstarted; it will never run, so it goes.
            a->elenco_animazioni.reset();
            // The link is already cleared, so on_destroy returns early and does not come back into
            // this loop.
            engine().destroy(*a);
            continue;
        }
        a->elenco_animazioni = this;
        // Counted as running before it starts: a nested list that is empty ends inside Abilita.
        azioni_in_movimento.push_back(h);
        try {
            a->Abilita();
        } catch (const std::exception& e) {
            log_error("action on {} failed to start: {}", a->game_object().name(), e.what());
            // Erased by value, since nested calls during Abilita may have changed the vector and h
            // need not be last.
            std::erase(azioni_in_movimento, h);
            a->elenco_animazioni.reset();
            engine().destroy(*a);
        }
    }
}

// Leaves the per-frame step alone: a list advances when its actions end, and abilitato is what
// lets it end once empty.
void ElencoAnimazioni::Abilita() {
    abilitato = true;
    prossima_animazione();
}

// --- kinds ---

namespace {
float frame_time() {
    return Engine::current().clock().delta_time();
}
bool tapped() {
    const auto& in = Engine::current().input();
    return in.pointer_down() || in.touch_count() > 0;
}
}  // namespace

namespace {
// How far ahead a wait works out its frames: the cost of a skip that ends early stays small.
constexpr std::uint32_t kMaxSkip = 4096;

// The frames a count can leave out with this frame time, and what it reads after them.
struct Countdown {
    std::uint32_t frames = 0;
    float left = 0;
};

Countdown plan_countdown(float s, float dt) {
    Countdown c{0, s};
    while (c.frames < kMaxSkip) {
        const float next = c.left - dt;
        if (next < 0) break;
        if (next == c.left) {  // no frame changes it any more (a zero frame time, a huge count)
            c.frames = kMaxSkip;
            break;
        }
        c.left = next;
        ++c.frames;
    }
    return c;
}

// A plan depends on the two floats alone (their bits: -0 and +0 differ), and a match asks for the
// same pause with the same frame time over and over: the last one is kept.
struct LastCountdown {
    std::uint32_t s_bits = 0, dt_bits = 0;
    bool valid = false;
    Countdown plan;
};
LastCountdown last_countdown;

Countdown countdown(float s, float dt) {
    const auto s_bits = std::bit_cast<std::uint32_t>(s);
    const auto dt_bits = std::bit_cast<std::uint32_t>(dt);
    LastCountdown& l = last_countdown;
    if (!l.valid || l.s_bits != s_bits || l.dt_bits != dt_bits)
        l = LastCountdown{s_bits, dt_bits, true, plan_countdown(s, dt)};
    return l.plan;
}
}  // namespace

void Attesa::update() {
    const float dt = frame_time();
    float& s = secondi.valore_;
    s -= dt;
    if (s < 0) {
        Fine_animazione();
        return;
    }
    // The next frames with this frame time only count down until the one that ends the wait: the
    // engine may leave them out. The same subtractions, worked out ahead.
    const Countdown c = countdown(s, dt);
    if (c.frames == 0) return;
    previsto_ = c.left;
    saltati_ = c.frames;
    skip_updates(c.frames);
}

void Attesa::on_skipped(std::uint64_t frames, float frame_time) {
    float& s = secondi.valore_;
    if (frames == saltati_) {
        s = previsto_;
        return;
    }
    for (std::uint64_t i = 0; i < frames; ++i) s -= frame_time;
}

void AttesaTap::update() {
    if (tapped()) Fine_animazione();
}

void AttesaTapTempo::update() {
    secondi -= frame_time();
    if (secondi < 0 || tapped()) Fine_animazione();
}

// The action still holds its slot while the callback runs, so in a list that runs one at a time,
// whatever the callback appends starts only after Fine_animazione.
void AzionePersonalizzata::update() {
    if (azione) {
        try {
            azione();
        } catch (...) {
            // A failing callback must not hold the list.
        }
    }
    Fine_animazione();
}

void AzionePersonalizzataConParametro::update() {
    if (azione && parametro.has_value()) {
        try {
            azione(parametro);
        } catch (const std::exception& e) {
            log_error("action with parameter failed: {}", e.what());
        } catch (...) {
            log_error("action with parameter failed");
        }
    }
    Fine_animazione();
}

void AzioneRiproduciSuono::update() {
    pig::engine::AudioSource* s = sorgenteAudio.get();
    if (!avviato_) {
        avviato_ = true;
        if (!s) {
            log_error("sound action without a sound source");
            Fine_animazione();
            return;
        }
        s->play();
        if (!aspettaFine) {
            Fine_animazione();
            return;
        }
    }
    // Polled at each step while waiting; a source destroyed meanwhile also ends the wait.
    if (!s || !s->is_playing()) Fine_animazione();
}

void AzioneVibra::update() {
    pig::engine::Device::vibrate();
    Fine_animazione();
}

void CambiaValore::update() {
    if (auto* l = testo.get()) {
        if (numero_carte != 0) {
            l->game_object().set_active(true);
            l->text = std::to_string(numero_carte);
        } else {
            l->game_object().set_active(false);
        }
    }
    Fine_animazione();
}

// Unlike Attesa, zero is enough: 0.5 s in frames of 0.25 s ends on the second step.
void DistruggiOggetto::update() {
    secondi -= frame_time();
    if (secondi <= 0) {
        auto& obj = game_object();
        Fine_animazione();
        engine().destroy(obj);
    }
}

// Throws before storing, so a failed call leaves both fields as they were.
void SetActive::set(pig::engine::GameObject* f, bool v) {
    if (!f) {
        log_error("Nuller");
        throw std::invalid_argument("Nuller");
    }
    finestra = f;
    visibile = v;
}

void SetActive::update() {
    if (auto* f = finestra.get()) {
        f->set_active(visibile);
    } else {
        log_error("SetActive: the object to show is absent");
    }
    Fine_animazione();
}

void SetText::set(pig::engine::Label* c, std::optional<std::string> v) {
    if (c && v) {
        campo = c;
        valore = std::move(v);
    }
}

void SetText::update() {
    if (auto* c = campo.get(); c && valore) c->text = *valore;
    Fine_animazione();
}

// The string is assigned as it stands, so an empty one clears the label.
void SetTextRicco::update() {
    if (auto* c = campo.get()) c->text = valore;
    Fine_animazione();
}
