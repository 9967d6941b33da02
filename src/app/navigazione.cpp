#include "app/navigazione.hpp"

#include "account/dati_online.hpp"
#include "app/domanda.hpp"
#include "engine/engine.hpp"

namespace pig::app {

void Navigation::multiplayer() {
    if (DatiOnline::loggatoEGuest()) {
        multi();
    } else {
        accesso();
    }
}

void Navigation::esci() {
    chiedi(texts::lines::question_quit, [] { quit(); });
}

void Navigation::back() {
    if (annulla_domanda()) return;
    const int at = pig::engine::Engine::current().scene_index();
    if (at == scena::prima || at == scena::avvio) {
        quit();
    } else if (at == scena::mono || at == scena::partita) {
        // Offline the computer waits for the answer; online the server's clock runs on anyway.
        chiedi(texts::lines::question_abandon, [] { vaiAPrima(); }, at == scena::mono);
    } else {
        vaiAPrima();
    }
}

}  // namespace pig::app
