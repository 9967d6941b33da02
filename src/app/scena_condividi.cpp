// Scene 5: sharing the player's friend link.
//
//   VariabiliGlobali   VariabiliGlobali, ElencoAnimazioni, Principale
//   Analitics          Analitics "Condividi"
//   Condividi          Condividi (url: "path" of Config/links), on the whole canvas
//     Titolo           "Servizi" 4
//     For a player signed in (DatiOnline::id != 0):
//     Didascalia       "Servizi" 5
//     Link             the friend link
//     Condivisione0..2   buttons "Condividi" 0..2 -> shareSocial(i); the first has the focus
//     Esito            hidden until something is shared: "Servizi" 7 and the shared text
//     Else:
//     SoloConAccount   "Servizi" 6
//     Indietro         button "Terminale" 18 -> the first screen
//     Tasti            "Servizi" 8
#include "account/dati_online.hpp"
#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "services/analitics.hpp"
#include "services/condividi.hpp"
#include "services/deep_link.hpp"
#include "services/share_sheet.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::app {

namespace lines = texts::lines;

// Builds the sharing screen in one pass, and DatiOnline::id, read only here, decides its shape: a
// non-zero id gives the friend link with one button per message, zero gives a notice instead. The
// buttons act later, each reaching the Condividi component and the result label through handles
// captured while the scene is built. A press shares first, then fills and reveals the label, which
// starts hidden.
void scena_condividi(engine::Engine& e) {
    kit::global_state(e);
    services::Analitics* analitics = nullptr;
    {
        engine::GameObject& o = e.create_object("Analitics");
        // Inactive while it is being set up, so that the component has its screen name before it
        // is switched on.
        o.set_active(false);
        analitics = &o.add<services::Analitics>();
        analitics->schermata_nome = "Condividi";
        o.set_active(true);
    }

    engine::GameObject& root = e.create_object("Condividi");
    root.rect() = kit::stretched();
    auto& condividi = root.add<services::Condividi>();
    condividi.url = services::LinkConfig::load().path;
    condividi.analitics = engine::Handle<engine::Behaviour>(analitics);
    // The button actions run long after this function has returned, so they hold a handle they can
    // test rather than a reference to the local.
    const engine::Handle<engine::Behaviour> schermata(&condividi);

    kit::text(root, "Titolo", kit::top_left(40, 40, 720, 20), lines::services_invite_friend,
              engine::Color::yellow());
    // Stays null when no sharing button is made, which sends the focus to Indietro at the end.
    engine::Behaviour* primo = nullptr;
    if (DatiOnline::id != 0) {
        kit::text(root, "Didascalia", kit::top_left(40, 80, 720, 20), lines::services_friend_link);
        engine::GameObject& l = root.add_child("Link");
        l.rect() = kit::top_left(40, 100, 720, 20);
        auto& link = l.add<engine::Label>();
        link.text = condividi.link_amico();
        link.color = engine::Color{120, 200, 255, 255};

        engine::GameObject& esito = root.add_child("Esito");
        esito.rect() = kit::top_left(40, 280, 720, 40);
        auto& esito_testo = esito.add<engine::Label>();
        esito.set_active(false);
        const engine::Handle<engine::Label> esito_label(&esito_testo);

        for (std::int32_t i = 0; i < lines::share_messages; ++i) {
            // Buttons are 20 high and 30 apart: i = 0 sits at 140, i = 1 at 170, i = 2 at 200. Up
            // to five fit, since i = 4 would end at 280, where Esito begins.
            auto& b = kit::button(root, "Condivisione" + std::to_string(i),
                                  kit::top_left(40, 140 + 30 * static_cast<float>(i), 720, 20),
                                  texts::TextLine{texts::sections::condividi, i},
                                  kit::sicuro("sharing", [schermata, esito_label, i] {
                                      // Gives null when the handle is empty or holds another type;
                                      // the press then does nothing.
                                      auto* c = dynamic_cast<services::Condividi*>(schermata.get());
                                      if (!c) return;
                                      c->shareSocial(i);
                                      auto* sheet = services::ShareSheet::current();
                                      auto* label = esito_label.get();
                                      // Comes after the share call, so it governs only the text on
                                      // screen: without a supported sheet, Esito stays as it was.
                                      if (!label || !sheet || !sheet->supported()) return;
                                      // Two lines, matching Esito's height of 40; a later press
                                      // replaces the text of the earlier one.
                                      label->text =
                                          LeggiTesti::leggiRiga(lines::services_shared) + "\n" +
                                          LeggiTesti::leggiRiga(texts::sections::condividi, i) +
                                          " " + c->link_amico();
                                      label->game_object().set_active(true);
                                  }));
            if (!primo) primo = &b;
        }
    } else {
        kit::text(root, "SoloConAccount", kit::top_left(40, 80, 720, 20),
                  lines::services_needs_account);
    }
    auto& indietro = kit::button(root, "Indietro", kit::top_left(40, 360, 280, 20),
                                 lines::terminal_back, [] { Navigation::vaiAPrima(); });
    kit::text(root, "Tasti", kit::top_left(40, 440, 720, 20), lines::services_share_keys,
              engine::Color::gray());
    e.set_focus(primo ? primo : &indietro);
}

}  // namespace pig::app
