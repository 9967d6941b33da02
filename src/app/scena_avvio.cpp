// Scene 0: the scene the app starts in.
//
//   VariabiliGlobali   VariabiliGlobali, ElencoAnimazioni, Principale
//   Opzioni            Opzioni without widgets: restores the language, background, watermark
//   Avvio              Avvio: requests scene 2 in the first frame
#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/scene.hpp"
#include "texts/opzioni.hpp"

namespace pig::app {

void scena_avvio(engine::Engine& e) {
    kit::global_state(e);
    e.create_object("Opzioni").add<Opzioni>();
    e.create_object("Avvio").add<Avvio>();
}

}  // namespace pig::app
