// Scene 9: the age screen, shown once by the start scene while no age is stored.
//
//   VariabiliGlobali   VariabiliGlobali, ElencoAnimazioni, Principale
//   Analitics          Analitics "Eta"
//   Eta                EtaEAdv (ageSet; leaves for the first screen)
//     Titolo           "Servizi" 0
//     Spiegazione      "Servizi" 1
//     Campo            the age, "Servizi" 2 as placeholder; Enter confirms; has the focus
//     ConfermaEta      button "Servizi" 3 -> settaEta()
//     AvvisoRisorse    rows 19..20: which resource is missing, empty while none is
//     Tasti            "Servizi" 9
#include "app/scena_eta.hpp"

#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/settings.hpp"
#include "services/analitics.hpp"
#include "ui/eta_e_adv.hpp"

namespace pig::app {

namespace lines = texts::lines;

void AvvioConEta::start() {
    auto& store = engine::settings();
    if (store.has_key(ui::EtaEAdv::chiave_age)) {
        ui::EtaEAdv::age = store.get_int(ui::EtaEAdv::chiave_age);
        Navigation::vaiAPrima();
    } else {
        engine::Engine::current().load_scene(kScenaEta);
    }
}

void scena_eta(engine::Engine& e) {
    kit::global_state(e);
    {
        engine::GameObject& o = e.create_object("Analitics");
        o.set_active(false);
        o.add<services::Analitics>().schermata_nome = "Eta";
        o.set_active(true);
    }

    engine::GameObject& root = e.create_object("Eta");
    root.rect() = kit::stretched();
    root.set_active(false);
    kit::text(root, "Titolo", kit::top_left(40, 40, 720, 20), lines::services_age_title,
              engine::Color::yellow());
    kit::text(root, "Spiegazione", kit::top_left(40, 80, 720, 20), lines::services_age_hint);
    auto& campo = kit::campo(root, "Campo", kit::top_left(40, 120, 200, 20),
                             lines::services_age_placeholder, 4);
    auto& eta = root.add<ui::EtaEAdv>();
    eta.ageSet = true;
    eta.ageText = &campo;
    eta.scena_prima = scena::prima;
    const engine::Handle<engine::Behaviour> schermata(&eta);
    auto conferma = [schermata] {
        if (auto* s = dynamic_cast<ui::EtaEAdv*>(schermata.get())) s->settaEta();
    };
    campo.on_end_edit.subscribe([conferma](const std::string&) { conferma(); });
    kit::button(root, "ConfermaEta", kit::top_left(40, 160, 200, 20), lines::services_age_confirm,
                conferma);
    kit::avviso_risorse(root, 380);
    kit::text(root, "Tasti", kit::top_left(40, 440, 720, 20), lines::services_age_keys,
              engine::Color::gray());
    root.set_active(true);
    e.set_focus(&campo);
}

}  // namespace pig::app
