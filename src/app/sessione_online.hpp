// The online session controller of a screen, as design data: which of its flags are set, which
// panels, labels, windows and list it drives, and the server it talks to (server_address()).
// sessione_online() puts the windows' behaviours on the windows, binds their buttons and adds the
// controller, configured, on a root object "Sessione".
#pragma once

#include "app/kit_online.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

class GiocatoreMain;
class ListaAmici;
class MessaggioAScomparsa;

namespace pig::app {

struct SessioneOnline {
    bool multiplayer = false;
    bool sceltaBase = false;
    bool scenaLogin = false;
    bool partita_cominciata = false;

    engine::Handle<engine::GameObject> principale, scatto, torneo, invita;
    engine::Handle<engine::GameObject> sceltaPartita_base;
    engine::Handle<engine::GameObject> msg_invito;
    engine::Handle<engine::Label> msg_invito_text;
    engine::Handle<engine::Label> nome_utente;
    engine::Handle<engine::RichLabel> tx_numeroGiocatoriScatto, tx_numeroConnessioniAttive;
    engine::Handle<MessaggioAScomparsa> messaggioGiocatoriOnline;
    engine::Handle<ListaAmici> listaAmici;
    engine::Handle<engine::InputField> nomeAmico;
    engine::Handle<GiocatoreMain> giocatore;

    kit::FinestreOnline finestre;
};

// The controller; it starts (and, on the first online screen of the run, creates the protocol
// object) when the scene's first frame runs.
engine::Behaviour& sessione_online(engine::Engine& e, const SessioneOnline& s);

}  // namespace pig::app
