// Scene 0: the scene the app starts in.
//
//   VariabiliGlobali   VariabiliGlobali, ElencoAnimazioni, Principale
//   Opzioni            Opzioni without widgets: restores the language, background, watermark
//   DatiOnline         the identity store, nonPrima: restores the identity (so that the first
//                      screen knows whether the player plays online) without signing in
//   Avvio              AvvioConEta: requests scene 2 in the first frame, or the age screen
//                      (scene 9) while no age is stored
#include "account/dati_online.hpp"
#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/scena_eta.hpp"
#include "app/scene.hpp"
#include "texts/opzioni.hpp"

namespace pig::app {

void scena_avvio(engine::Engine& e) {
    kit::global_state(e);
    auto& opzioni = e.create_object("Opzioni").add<Opzioni>();
    engine::GameObject& dati = e.create_object("DatiOnline");
    dati.set_active(false);
    auto& store = dati.add<DatiOnline>();
    store.opzioniBase = engine::Handle<OpzioniBase>(&opzioni);
    store.nonPrima = true;
    dati.set_active(true);
    e.create_object("Avvio").add<AvvioConEta>();
}

}  // namespace pig::app
