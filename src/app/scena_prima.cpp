// Scene 2: the first screen, with the menu. Rows of the design are 20 canvas units high (one
// terminal row at 80x24), columns 10 units.
//
//   VariabiliGlobali    VariabiliGlobali, ElencoAnimazioni, Principale
//   Sottofondo          the background music (kit::musica)
//   DatiOnline          the identity store: restores the identity; signs in by itself on the
//                       first visit of the run only (nonPrima afterwards), since every new
//                       session of the connection signs in again anyway
//   Menu                the whole canvas
//     Titolo            "Terminale" 16, the game's name
//     Sottotitolo       "Terminale" 17
//     NomeUtente        the user name, top right
//     GiocoSingolo      button "Terminale" 7 -> mono(); has the focus when the scene starts
//     Opzioni           button "Terminale" 8 -> VaiAOpzioni()
//     Multiplayer       button "Multi" 0 -> the multiplayer screen when signed in or a guest,
//                       else scene 1
//     Amici             button "Multi" 11 -> vaiAListaAmici(); VisualizzaSeLoggato shows it
//                       only to a player signed in or playing as a guest
//     Condividi         button "Servizi" 4 -> the sharing screen (scene 5)
//     Esci              button "Terminale" 9 -> esci(): asks first ("Avvisi" 0), Yes quits
//     Tasti             "Terminale" 10, the keys of the menu
//     AvvisoRisorse     rows 19..20: which resource is missing ("Avvisi" 3), empty while none is
//   For a player who has chosen to play online (the restored identity is set), the screen also
//   keeps the connection going, so that the sign-in completes and a friend's invitation reaches
//   the menu:
//   Attesa, Messaggio, SceltaNome, Conferma, Connessione   the online windows (kit_online.hpp)
//   Sessione            ParametriComunicazione with no screen flag
//   Otherwise the confirmation window alone: Conferma (app/domanda.hpp).
#include "account/dati_online.hpp"
#include "account/visualizza_se_loggato.hpp"
#include "app/comportamenti.hpp"
#include "app/domanda.hpp"
#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/sessione_online.hpp"

namespace pig::app {

namespace lines = texts::lines;

namespace {
bool& menu_visto() {
    static bool visto = false;
    return visto;
}
}  // namespace

void reset_scene_state() {
    menu_visto() = false;
}

void scena_prima(engine::Engine& e) {
    kit::global_state(e);
    kit::musica(e);

    {
        engine::GameObject& o = e.create_object("DatiOnline");
        o.set_active(false);
        o.add<DatiOnline>().nonPrima = menu_visto();
        menu_visto() = true;
        o.set_active(true);
    }

    engine::GameObject& menu = e.create_object("Menu");
    menu.rect() = kit::stretched();

    auto& titolo = kit::text(menu, "Titolo", kit::top_left(40, 40, 400, 20), lines::terminal_title,
                             engine::Color::yellow());
    titolo.font_size = 36;
    kit::text(menu, "Sottotitolo", kit::top_left(40, 60, 400, 20), lines::terminal_subtitle);
    kit::nome_utente(menu);

    auto& mono = kit::button(menu, "GiocoSingolo", kit::top_left(40, 120, 280, 20),
                             lines::terminal_menu_single_player, [] { Navigation::mono(); });
    kit::button(menu, "Opzioni", kit::top_left(40, 160, 280, 20), lines::terminal_menu_options,
                [] { Navigation::VaiAOpzioni(); });
    kit::button(menu, "Multiplayer", kit::top_left(40, 200, 280, 20), lines::multi_title,
                [] { Navigation::multiplayer(); });
    auto& amici = kit::button(menu, "Amici", kit::top_left(40, 240, 280, 20), lines::multi_friends,
                              [] { Navigation::vaiAListaAmici(); });
    kit::button(menu, "Condividi", kit::top_left(40, 280, 280, 20), lines::services_invite_friend,
                [] { pig::account::Navigazione::vai(scena::condividi); });
    kit::button(menu, "Esci", kit::top_left(40, 320, 280, 20), lines::terminal_menu_quit,
                [] { Navigation::esci(); });

    kit::text(menu, "Tasti", kit::top_left(40, 440, 720, 20), lines::terminal_menu_keys,
              engine::Color::gray());
    kit::avviso_risorse(menu, 380);

    {
        engine::GameObject& o = e.create_object("SoloOnline");
        o.set_active(false);
        o.add<VisualizzaSeLoggato>().oggetto = amici.game_object();
        o.set_active(true);
    }

    if (DatiOnline::settato != 0) {
        SessioneOnline s;
        s.finestre = kit::finestre_online(e);
        sessione_online(e, s);
    } else {
        finestra_domanda(e);
    }

    // The single-player match is the preselected entry.
    e.set_focus(&mono);
}

}  // namespace pig::app
