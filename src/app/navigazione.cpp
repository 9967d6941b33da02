#include "app/navigazione.hpp"

#include "engine/engine.hpp"

namespace pig::app {

void Navigation::back() {
    const int at = pig::engine::Engine::current().scene_index();
    if (at == scena::prima || at == scena::avvio) {
        quit();
    } else {
        vaiAPrima();
    }
}

}  // namespace pig::app
