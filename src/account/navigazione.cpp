#include "account/navigazione.hpp"

#include <utility>

#include "account/dati_online.hpp"
#include "account/scene.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"
#include "protocol/comunicazione.hpp"

using pig::log::log_error;
using pig::log::log_info;
using pig::protocol::Comunicazione;

namespace pig::account {

namespace {
Navigazione::Hook& sign_in_sign_out() {
    static Navigazione::Hook h;
    return h;
}
}  // namespace

void Navigazione::vai(int scena) {
    if (!engine::Engine::has_current()) {
        log_error("scene {}: no engine", scena);
        return;
    }
    log_info("scene {}", scena);
    engine::Engine::current().load_scene(scena);
}

void Navigazione::vaiAPrima() {
    vai(scena::prima);
}
void Navigazione::mono() {
    vai(scena::mono);
}
void Navigazione::multi() {
    // Scene 4 opens on its main view, not in the room a notification asked for.
    if (Comunicazione* c = Comunicazione::attuale.load()) c->scattoAutomatico = false;
    vai(scena::multi);
}
void Navigazione::VaiACondividi() {
    vai(scena::condividi);
}
void Navigazione::VaiAOpzioni() {
    vai(scena::opzioni);
}
void Navigazione::vaiAListaAmici() {
    vai(scena::lista_amici);
}
void Navigazione::vaiAPartita() {
    vai(scena::partita);
}

void Navigazione::logout() {
    if (const Hook& h = sign_in_sign_out()) h();
    if (Comunicazione* c = Comunicazione::attuale.load()) {
        c->logout();
        // Signs the identity out through the protocol's hook too, and connects again.
        c->ChiudiConnessione(true);
    } else {
        log_error("sign-out: no protocol object, the server is not told");
    }
    // Last, so that its scene 1 wins over any switch the closing requested.
    DatiOnline::logout();
}

void Navigazione::set_sign_in_sign_out(Hook h) {
    sign_in_sign_out() = std::move(h);
}

void Navigazione::reset_class_state() {
    sign_in_sign_out() = {};
}

}  // namespace pig::account
