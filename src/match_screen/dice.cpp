/*
 * Puts faces on the die through timed routines and turns a three-dimensional die by interpolating
 * its angles. The spin draws random faces until one of two flags is set. A roll sets interrompi_c
 * to end that spin, then plays its list of faces and reports back. RotoloDado ties this to the
 * action list: it finishes only when the routine calls its callback, so later actions wait for the
 * last face.
 */
#include "match_screen/dice.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "log/log.hpp"
#include "screen_actions/variabili_globali.hpp"

using pig::engine::Routine;

// ---- Dice

Dice::Dice() : rand(&proprio_), proprio_(Pig::Random::from_random_device()) {}

void Dice::start() {
    if (auto* i = image.get()) faccia_iniziale_ = i->sprite;
    VariabiliGlobali* g = VariabiliGlobali::questo.get();
    if (g && g->interrompi) g->interrompi->aggiungiInterrGlobali(*this);
}

void Dice::mostra_faccia_iniziale() {
    if (auto* i = image.get()) i->sprite = faccia_iniziale_;
}

void Dice::mostra_faccia(std::int32_t valore) {
    // Face 1 is at index 0, so this check also keeps the index below inside faceImages.
    if (valore < 1 || valore > Pig::PartitaPig::facce_dado) return;
    if (auto* i = image.get()) i->sprite = faceImages[static_cast<std::size_t>(valore - 1)];
}

void Dice::rollStart(Pig::Random& r) {
    rand = &r;
    interrompi_c = false;
    start_routine(rollStart2());
}

Routine Dice::rollStart2() {
    for (;;) {
        if (interrompi_b || interrompi_c) co_return;
        co_await pig::engine::wait_seconds(0.1f);
        // A roll that started during the wait still lets this one face through.
        mostra_faccia(1 + rand->next(0, Pig::PartitaPig::facce_dado - 1));
    }
}

// The list and the callback are taken by value because the routine outlives the call that starts
// it. An empty list reaches the callback without a wait.
Routine Dice::Show(std::vector<std::int32_t> lista, std::function<void()> fine_Act) {
    interrompi_c = true;
    float tempo = 0.5f;
    for (const std::int32_t v : lista) {
        // An interruption skips the remaining faces without waiting; the loop then runs out, fine
        // is set and the callback is not called.
        if (interrompi_b) continue;
        mostra_faccia(v);
        // The time shrinks before the wait, so the faces last 0.4 s, 0.32 s, 0.256 s and so on.
        tempo *= 0.8f;
        co_await pig::engine::wait_seconds(tempo);
    }
    fine = true;
    if (!interrompi_b && fine_Act) fine_Act();
}

void Dice::gira(std::vector<std::int32_t> lista_numeri, std::function<void()> fine_Act) {
    interrompi_c = true;
    fine = false;
    interrompi_b = false;
    start_routine(Show(std::move(lista_numeri), std::move(fine_Act)));
}

// ---- RotoloDado

void RotoloDado::update() {
    Dice* d = dice.get();
    if (!d) {
        // Nothing to play the roll on: the list goes on.
        pig::log::log_error("die roll without a die view");
        Fine_animazione();
        return;
    }
    // The routine runs on the die's object and can end after this action is gone, hence the handle
    // instead of this.
    const pig::engine::Handle<RotoloDado> self(this);
    auto fine = [self] {
        if (RotoloDado* r = self.get()) r->Fine_animazione();
    };
    d->interrompi_c = true;
    d->fine = false;
    // A flag left from an earlier interruption would make Show skip the faces and the callback,
    // and this action would never finish.
    d->interrompi_b = false;
    set_enabled(false);
    d->start_routine(d->Show(rotolo_dado, fine));
}

// ---- DadoTest

namespace {
// fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 here; 450 becomes
// 90.
float in_0_360(float a) {
    float r = std::fmod(a, 360.f);
    if (r < 0) r += 360.f;
    return r;
}
}  // namespace

// For faces 1 and 3, -90 and 270 are the same position; the sign of the current angle picks the
// nearer writing, so x = -30 gives -90 and x = 30 gives 270. Other values than 1 to 6 give zeros,
// y included.
Angoli DadoTest::angoli_faccia(std::int32_t faccia, const Angoli& a) {
    switch (faccia) {
        case 1:
            return {(a.x > -180 && a.x < 0) ? -90.f : 270.f, a.y, a.z};
        case 2:
            return {0, a.y, 0};
        case 3:
            return {0, a.y, (a.z > -180 && a.z < 0) ? -90.f : 270.f};
        case 4:
            return {0, a.y, 90};
        case 5:
            return {0, a.y, 180};
        case 6:
            return {90, a.y, a.z};
        default:
            return {0, 0, 0};
    }
}

Angoli DadoTest::slerp(const Angoli& da, const Angoli& a, float t) {
    t = std::clamp(t, 0.f, 1.f);
    const float la = std::sqrt(da.x * da.x + da.y * da.y + da.z * da.z);
    const float lb = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const auto lerp = [&] {
        return Angoli{da.x + (a.x - da.x) * t, da.y + (a.y - da.y) * t, da.z + (a.z - da.z) * t};
    };
    // A vector of almost no length has no direction to turn, and dividing by it would fail.
    if (la < 1e-6f || lb < 1e-6f) return lerp();
    const float ux = da.x / la, uy = da.y / la, uz = da.z / la;
    const float vx = a.x / lb, vy = a.y / lb, vz = a.z / lb;
    const float cosang = std::clamp(ux * vx + uy * vy + uz * vz, -1.f, 1.f);
    const float ang = std::acos(cosang);
    if (ang < 1e-5f) return lerp();
    // Direction turns along the great circle; the length goes linearly.
    float wx, wy, wz;
    if (std::sin(ang) < 1e-5f) {
        // Opposite directions: turn about any axis at right angles to the start.
        wx = -uy;
        wy = ux;
        wz = 0;
        // The first choice vanishes when the start lies along z; (0, 0, 1) then takes (0, -1, 0).
        if (std::abs(wx) + std::abs(wy) < 1e-6f) {
            wx = 0;
            wy = -uz;
            wz = uy;
        }
        const float lw = std::sqrt(wx * wx + wy * wy + wz * wz);
        wx /= lw;
        wy /= lw;
        wz /= lw;
    } else {
        // The part of v at right angles to u, normalised.
        wx = vx - cosang * ux;
        wy = vy - cosang * uy;
        wz = vz - cosang * uz;
        const float lw = std::sqrt(wx * wx + wy * wy + wz * wz);
        wx /= lw;
        wy /= lw;
        wz /= lw;
    }
    const float th = ang * t;
    // From (90, 0, 0) to (0, 180, 0) with t = 0.5, the direction turns 45 degrees and the length
    // is 135, giving about (95.5, 95.5, 0).
    const float len = la + (lb - la) * t;
    const float c = std::cos(th), s = std::sin(th);
    return {(ux * c + wx * s) * len, (uy * c + wy * s) * len, (uz * c + wz * s) * len};
}

void DadoTest::update() {
    std::uniform_int_distribution<int> d(0, 359);
    const Angoli casuale{static_cast<float>(d(random_)), static_cast<float>(d(random_)),
                         static_cast<float>(d(random_))};
    destinazione = casuale;
    const Angoli attuali{in_0_360(rotazione.x), in_0_360(rotazione.y), in_0_360(rotazione.z)};
    Angoli obiettivo = casuale;
    if (!gira_casuale) {
        obiettivo = angoli_faccia(dado_valore, attuali);
        destinazione = obiettivo;
    }
    // Each update covers a fraction of what is left, 2% at velocita 1 and a 0.02 s frame, so the
    // approach to a fixed face slows down.
    rotazione = slerp(attuali, obiettivo, velocita * engine().clock().delta_time());
}
