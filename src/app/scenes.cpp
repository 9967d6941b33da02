#include "app/navigazione.hpp"
#include "app/scena_partita.hpp"
#include "app/scene.hpp"

namespace pig::app {

void register_scenes(engine::Engine& e) {
    e.register_scene(scena::avvio, "Avvio", scena_avvio);
    e.register_scene(scena::accesso, "Accesso", scena_accesso);
    e.register_scene(scena::prima, "Prima", scena_prima);
    e.register_scene(scena::mono, "GiocoSingolo", costruisci_scena_partita);
    e.register_scene(scena::multi, "Multi", scena_multi);
    e.register_scene(scena::opzioni, "Opzioni", scena_opzioni);
    e.register_scene(scena::lista_amici, "Amici", scena_amici);
    e.register_scene(scena::partita, "Partita", scena_partita_online);
}

}  // namespace pig::app
