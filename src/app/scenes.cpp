/*
 * Binds scene indices to the functions that build the scenes. Builders passed through
 * con_analitics run first and then get an "Analitics" object that carries the scene's name; the
 * others are registered bare.
 */
#include <string>

#include "app/navigazione.hpp"
#include "app/scena_eta.hpp"
#include "app/scena_partita.hpp"
#include "app/scene.hpp"
#include "services/analitics.hpp"

namespace pig::app {

namespace {
// The scene's objects, then its screen analytics under the scene's name.
engine::SceneBuilder con_analitics(std::string nome, engine::SceneBuilder builder) {
    // The closure owns its name and builder, so it outlives this call and can build the scene more
    // than once.
    return [nome = std::move(nome), builder = std::move(builder)](engine::Engine& e) {
        builder(e);
        if (e.find("Analitics")) return;  // the scene has its own
        engine::GameObject& o = e.create_object("Analitics");
        // Kept inactive while the component is added, so schermata_nome is already set when the
        // object becomes active.
        o.set_active(false);
        o.add<services::Analitics>().schermata_nome = nome;
        o.set_active(true);
    };
}
}  // namespace

void register_scenes(engine::Engine& e) {
    e.register_scene(scena::avvio, "Avvio", scena_avvio);
    e.register_scene(scena::accesso, "Accesso", con_analitics("Accesso", scena_accesso));
    e.register_scene(scena::prima, "Prima", con_analitics("Prima", scena_prima));
    e.register_scene(scena::mono, "GiocoSingolo",
                     con_analitics("GiocoSingolo", costruisci_scena_partita));
    e.register_scene(scena::multi, "Multi", con_analitics("Multi", scena_multi));
    // Registered without the wrapper, so an "Analitics" object here has to come from the builder
    // itself.
    e.register_scene(scena::condividi, "Condividi", scena_condividi);
    e.register_scene(scena::opzioni, "Opzioni", con_analitics("Opzioni", scena_opzioni));
    e.register_scene(scena::lista_amici, "Amici", con_analitics("Amici", scena_amici));
    e.register_scene(scena::partita, "Partita", con_analitics("Partita", scena_partita_online));
    e.register_scene(kScenaEta, "Eta", scena_eta);
}

}  // namespace pig::app
