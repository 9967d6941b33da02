#include "app/navigazione.hpp"

#include "engine/engine.hpp"
#include "log/log.hpp"

namespace pig::app {

namespace {
void vai(int index) {
    pig::log::log_info("scene {}", index);
    pig::engine::Engine::current().load_scene(index);
}
}  // namespace

void Navigation::vaiAPrima() {
    vai(scena::prima);
}
void Navigation::mono() {
    vai(scena::mono);
}
void Navigation::VaiAOpzioni() {
    vai(scena::opzioni);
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
