/*
 * Slides a window horizontally between a closed position and an open one. click() chooses the
 * direction, update() moves the object by game time and stops it at the limit, while apri() and
 * chiudi() jump to a limit at once and cancel a slide.
 */
#include "ui/sparisci_finestra.hpp"

#include "engine/device.hpp"
#include "engine/engine.hpp"

void SparisciFinestra::start() {
    rectT = &game_object().rect();
    dipingi_velo();
    chiudi();
}

void SparisciFinestra::dipingi_velo() {
    if (auto* v = velo_freccia.get()) v->color = colore_default_freccia;
}

void SparisciFinestra::click() {
    dipingi_velo();
    // aperta changes at the tap, not at the end of the slide, so a second tap midway reverses the
    // movement.
    const bool a = aperta;
    aperta = !a;
    in_apertura = !a;
    in_chiusura = a;
}

// The flags follow the position, so that the next tap slides the other way.
void SparisciFinestra::apri() {
    game_object().rect().anchored_position.x = pos_aperta_x;
    aperta = true;
    in_apertura = false;
    in_chiusura = false;
}

void SparisciFinestra::chiudi() {
    game_object().rect().anchored_position.x = pos_chiusa_x;
    aperta = false;
    in_apertura = false;
    in_chiusura = false;
}

void SparisciFinestra::update() {
    // rectT is set by start(); until then the object's own rectangle is used.
    pig::engine::RectTransform& r = rectT ? *rectT : game_object().rect();
    pos_aperta_x = 0;
    // Recomputed each frame to follow the window's width and the screen height: 400 wide on a
    // height of 1200 gives 400 / -800 * 1200 = -600.
    pos_chiusa_x =
        (r.size_delta.x / -800.f) * static_cast<float>(pig::engine::Device::screen_height());
    const float dx = velocita_x * pig::engine::Engine::current().clock().delta_time();
    float& x = r.anchored_position.x;
    if (in_apertura) {
        x += dx;
        // A step can go past the limit, so the position is set exactly on it before the slide
        // ends.
        if (x >= pos_aperta_x) {
            x = pos_aperta_x;
            aperta = true;
            in_apertura = false;
            dipingi_velo();
        }
    } else if (in_chiusura) {
        x -= dx;
        if (x <= pos_chiusa_x) {
            x = pos_chiusa_x;
            in_chiusura = false;
            aperta = false;
        }
    }
}
