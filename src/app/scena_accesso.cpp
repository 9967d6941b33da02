// Scene 1: the start of the online path. The player plays as a guest (the session controller's
// name window asks for the user name, then the guest sign-in goes to the server and, once it is
// granted, the first screen opens), signs in with an account (Google, Apple, or the test
// provider when one is configured: the identity token goes to the server), or goes back to play
// offline.
//
//   VariabiliGlobali     VariabiliGlobali, ElencoAnimazioni, Principale
//   Accesso              the whole canvas
//     Titolo             "Multi" 1, row 2
//     NomeUtente         the identity store's user name, top right
//     Ospite             button "Multi" 22 -> GiocoLoggatoGuest(); has the focus at start
//     Offline            button "Terminale" 19 -> GiocoOffline(), then the first screen
//     Google, Apple, Test  buttons "Accesso" 0..2, those available (accesso_account.hpp)
//     Tasti              "Terminale" 23
//   Attesa, Messaggio, SceltaNome, Conferma, Connessione   the online windows (kit_online.hpp);
//                        Messaggio also holds AttesaBrowser, the authorization address while a
//                        sign-in waits and its cancel button (accesso_account.hpp)
//   Sessione             ParametriComunicazione with scenaLogin; the windows above, the server
//                        address of server_address()
//   Completamenti        the sign-in services' completions, each frame
//   Login                LoginSchermataBase, LoginSchermata (parametriBase: Sessione),
//                        AvvisoAccessoFallito
#include "account/dati_online.hpp"
#include "app/accesso_account.hpp"
#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/sessione_online.hpp"

namespace pig::app {

using engine::Color;
using engine::GameObject;
using kit::top_left;
namespace lines = texts::lines;

void scena_accesso(engine::Engine& e) {
    kit::global_state(e);
    GameObject& root = e.create_object("Accesso");
    root.rect() = kit::stretched();

    auto& titolo = kit::text(root, "Titolo", top_left(40, 40, 400, 20), lines::multi_play_online,
                             Color::yellow());
    titolo.font_size = 36;
    kit::nome_utente(root);

    auto& ospite =
        kit::button(root, "Ospite", top_left(40, 120, 360, 20), lines::multi_play_as_guest,
                    kit::sicuro("guest", [] { DatiOnline::GiocoLoggatoGuest(); }));
    kit::button(root, "Offline", top_left(40, 160, 360, 20), lines::terminal_play_offline,
                kit::sicuro("offline", [] {
                    DatiOnline::GiocoOffline();
                    // Not the base screen: the store does not switch by itself from here.
                    Navigation::vaiAPrima();
                }));
    assicura_servizi_accesso();
    kit::tasti_online(root);

    SessioneOnline s;
    s.scenaLogin = true;
    s.finestre = kit::finestre_online(e);
    auto& sessione = sessione_online(e, s);
    auto& base = schermata_accesso(e, sessione);
    pulsanti_accesso(root, 40, 220, static_cast<engine::Behaviour*>(&base));
    attesa_accesso(e);

    e.set_focus(&ospite);
}

}  // namespace pig::app
