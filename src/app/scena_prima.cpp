// Scene 2: the first screen, with the menu. Rows of the design are 20 canvas units high (one
// terminal row at 80x24), columns 10 units.
//
//   VariabiliGlobali    VariabiliGlobali, ElencoAnimazioni, Principale
//   Menu                the whole canvas
//     Titolo            "Terminale" 16, the game's name
//     Sottotitolo       "Terminale" 17
//     GiocoSingolo      button "Terminale" 7 -> mono(); has the focus when the scene starts
//     Opzioni           button "Terminale" 8 -> VaiAOpzioni()
//     Esci              button "Terminale" 9 -> quit
//     Tasti             "Terminale" 10, the keys of the menu
#include "app/kit.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"

namespace pig::app {

using texts::lines::terminal_menu_keys;
using texts::lines::terminal_menu_options;
using texts::lines::terminal_menu_quit;
using texts::lines::terminal_menu_single_player;
using texts::lines::terminal_subtitle;
using texts::lines::terminal_title;

void scena_prima(engine::Engine& e) {
    kit::global_state(e);
    engine::GameObject& menu = e.create_object("Menu");
    menu.rect() = kit::stretched();

    auto& titolo = kit::text(menu, "Titolo", kit::top_left(40, 40, 400, 20), terminal_title,
                             engine::Color::yellow());
    titolo.font_size = 36;
    kit::text(menu, "Sottotitolo", kit::top_left(40, 60, 400, 20), terminal_subtitle);

    auto& mono = kit::button(menu, "GiocoSingolo", kit::top_left(40, 120, 280, 20),
                             terminal_menu_single_player, [] { Navigation::mono(); });
    kit::button(menu, "Opzioni", kit::top_left(40, 160, 280, 20), terminal_menu_options,
                [] { Navigation::VaiAOpzioni(); });
    kit::button(menu, "Esci", kit::top_left(40, 200, 280, 20), terminal_menu_quit,
                [] { Navigation::quit(); });

    kit::text(menu, "Tasti", kit::top_left(40, 440, 720, 20), terminal_menu_keys,
              engine::Color::gray());

    // The single-player match is the preselected entry.
    e.set_focus(&mono);
}

}  // namespace pig::app
