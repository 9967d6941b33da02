#include "app/navigazione.hpp"

#include "account/dati_online.hpp"
#include "engine/engine.hpp"

namespace pig::app {

void Navigation::multiplayer() {
    if (DatiOnline::loggatoEGuest()) {
        multi();
    } else {
        accesso();
    }
}

void Navigation::back() {
    const int at = pig::engine::Engine::current().scene_index();
    if (at == scena::prima || at == scena::avvio) {
        quit();
    } else {
        vaiAPrima();
    }
}

}  // namespace pig::app
