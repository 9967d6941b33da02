#include "app/sessione_online.hpp"

#include "app/server_address.hpp"
#include "session/parametri_comunicazione.hpp"
#include "ui/finestre.hpp"

namespace pig::app {

namespace {

// The window's own operation on its button. The windows let their callbacks' errors through (the
// window stays up); here they end in the log, not in the frame loop.
template <class T>
void premi(engine::Handle<engine::Button> b, engine::Handle<T> w, void (T::*op)()) {
    if (auto* button = b.get())
        button->on_click.subscribe(kit::sicuro("window", [w, op] {
            if (T* t = w.get()) (t->*op)();
        }));
}

}  // namespace

engine::Behaviour& sessione_online(engine::Engine& e, const SessioneOnline& s) {
    const kit::FinestreOnline& f = s.finestre;

    engine::Handle<RichiestaNome> nome;
    if (auto* o = f.scelta_nome.get()) {
        auto& r = o->add<RichiestaNome>();
        r.nome_utente_input = f.nome_input;
        nome = r;
        premi(f.nome_ok, nome, &RichiestaNome::sceltaNomeOK);
        premi(f.nome_annulla, nome, &RichiestaNome::sceltaNomeAnnulla);
        // A cancelled guest name changes nothing off the base screen: the veil that the name
        // window came with goes too, so the screen can be used again.
        if (auto* b = f.nome_annulla.get())
            b->on_click.subscribe([veil = f.attesa] {
                if (auto* v = veil.get()) v->set_active(false);
            });
    }
    engine::Handle<RichiestaConferma> conferma;
    if (auto* o = f.conferma.get()) {
        auto& r = o->add<RichiestaConferma>();
        r.text = f.conferma_testo;
        conferma = r;
        premi(f.conferma_si, conferma, &RichiestaConferma::confermaOK);
        premi(f.conferma_no, conferma, &RichiestaConferma::confermaAnnulla);
    }

    // Configured before its first frame, when it starts.
    auto& p = e.create_object("Sessione").add<ParametriComunicazione>();
    const ServerAddress server = server_address();
    p.indirizzo = server.host;
    p.porta = server.port;
    p.multiplayer_ = s.multiplayer;
    p.sceltaBase_ = s.sceltaBase;
    p.scenaLogin = s.scenaLogin;
    p.partita_cominciata = s.partita_cominciata;
    p.principale = s.principale;
    p.scatto = s.scatto;
    p.torneo = s.torneo;
    p.invita = s.invita;
    p.sceltaPartita_base = s.sceltaPartita_base;
    p.msg_go = f.msg_go;
    p.msg_text = f.msg_text;
    p.msg_ok = f.msg_ok;
    p.msg_invito = s.msg_invito;
    p.msg_invito_text = s.msg_invito_text;
    p.cartello_connessione_in_corso = f.cartello;
    p.pannello_visualizza_attesa_connessione = f.attesa;
    p.messaggioGiocatoriOnline = s.messaggioGiocatoriOnline;
    p.tx_numeroGiocatoriScatto = s.tx_numeroGiocatoriScatto;
    p.tx_numeroConnessioniAttive = s.tx_numeroConnessioniAttive;
    p.nome_utente = s.nome_utente;
    p.listaAmici = s.listaAmici;
    p.nomeAmico = s.nomeAmico;
    p.sceltaNome = nome;
    p.finestraConferma = conferma;
    p.giocatore_main = s.giocatore;
    return p;
}

}  // namespace pig::app
