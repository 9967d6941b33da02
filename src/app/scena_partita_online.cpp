// Scene 8: the online match. The match screen of scene 3 (scena_partita.cpp) played through the
// server: the match screen controller is multiplayer and the session controller of this screen
// hands it the server's events. Leaving the screen while a match is on gives the match up (the
// controller's partita_cominciata); the server ends the match for the player.
//
//   VariabiliGlobali .. Partita   as in scene 3, with GiocatoreMain::multiplayer set
//   Ritorno               Esci: button "Terminale" 25 -> multi(), row 19 right; DopoPartita
//                         gives it the focus once the result board has been tapped away, since
//                         after an online match the next one is chosen on the multiplayer screen
//   Attesa, Messaggio, SceltaNome, Conferma, Connessione   the online windows (kit_online.hpp)
//   Sessione              ParametriComunicazione: giocatore_main = Partita's GiocatoreMain,
//                         nome_utente = Partita/NomeUtente, partita_cominciata
#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scena_partita.hpp"
#include "app/scene.hpp"
#include "app/sessione_online.hpp"
#include "match_screen/giocatore_main.hpp"

namespace pig::app {

namespace lines = texts::lines;

void scena_partita_online(engine::Engine& e) {
    GiocatoreMain& gm = costruisci_partita(e, true);

    engine::GameObject& ritorno = e.create_object("Ritorno");
    ritorno.rect() = kit::stretched();
    auto& esci = kit::button(ritorno, "Esci", kit::top_left(480, 380, 300, 20),
                             lines::terminal_back_to_multiplayer, [] { Navigation::multi(); });
    auto& dopo = ritorno.add<DopoPartita>();
    dopo.cartellone = gm.cartellone;
    dopo.indietro = esci;

    SessioneOnline s;
    s.partita_cominciata = true;
    s.giocatore = gm;
    s.nome_utente = gm.nome_utente_text;
    s.finestre = kit::finestre_online(e);
    gm.parametriComunicazione = engine::Handle<engine::Behaviour>(&sessione_online(e, s));
}

}  // namespace pig::app
