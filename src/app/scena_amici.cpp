// Scene 7: the friends list. One row per friend of the class-wide table, one terminal row each;
// a field and a button to ask for a new friend by user name.
//
//   VariabiliGlobali      VariabiliGlobali, ElencoAnimazioni, Principale
//   Amici                 the whole canvas
//     Titolo              "Multi" 11, row 1
//     NomeUtente          the user name, top right
//     NomeAmico           nomeAmico: input field, placeholder "Multi" 21, row 3
//     Aggiungi            button "Multi" 12 -> InviaRichiestaAmicoByNome()
//     Indietro            button "Multi" 10 -> vaiAPrima()
//     Elenco              contenitore: from row 5 down, 800 wide; scaled to a fifth vertically,
//                         so that rows placed 100 units apart are one terminal row apart
//       Amico             one per friend, from modello: a row 100 high hanging from its top at
//                         pos_y_start (0, then -100, ...); AmicoView; Image fondoColore
//                         (colore_attivato / colore_disattivato);
//                         Presenza   Image img_online ("Online/AmicoOnline", "Online/AmicoOffline")
//                         Nome       Label text_nome
//                         Amicizia   Toggle attivo (the friendship on or off)
//                         Invita     richiediPartita: Button, Label tx_richiediPartita
//     ListaAmici          ListaAmici (listaAmici): modello, contenitore = Elenco, pos_y_start 0
//     Tasti               "Terminale" 23
//   Attesa, Messaggio, SceltaNome, Conferma, Connessione   the online windows (kit_online.hpp)
//   Sessione              ParametriComunicazione with listaAmici and nomeAmico
//   Fuoco                 Finestra: the name field has the focus at start, the Add button
//                         after the typing
//   Account               shown for a player signed in with an account (VisualizzaSeLoggato):
//     Esci                button "Multi" 33 -> confirmation "Multi" 35 -> the global sign-out
//     Elimina             button "Multi" 34 -> EliminaClick() of the deletion screen
//   EliminaAccount        finestraLogin of the deletion screen, hidden: title "Multi" 34, the
//                         provider buttons, Indietro -> EliminaAnnulla(); the waiting address
//                         is on Messaggio (accesso_account.hpp)
//   Completamenti, SchermataElimina   the sign-in completions; LoginSchermataElimina
//   (finestraNormale:
//                         Amici) with AvvisoAccessoFallito
#include "account/login_schermata_elimina.hpp"
#include "account/navigazione.hpp"
#include "account/visualizza_se_loggato.hpp"
#include "app/accesso_account.hpp"
#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/sessione_online.hpp"
#include "friends/lista_amici.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "session/parametri_comunicazione.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::app {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;
using kit::top_left;
namespace lines = texts::lines;

namespace {

constexpr float kElencoY = 100;
constexpr float kScalaRighe = 0.2f;
constexpr Color kRigaAttiva{220, 220, 210, 255};
constexpr Color kRigaNonAttiva{150, 150, 150, 255};

// A part of a row, in the row's units: x from the left, the row's whole height.
RectTransform colonna(float x, float width) {
    RectTransform r;
    r.anchor_min = {0, 0};
    r.anchor_max = {0, 1};
    r.pivot = {0, 0.5f};
    r.anchored_position = {x, 0};
    r.size_delta = {width, 0};
    return r;
}

GameObject& riga_amico(GameObject& parent) {
    GameObject& row = parent.add_child("Amico");
    RectTransform r;
    r.anchor_min = {0, 1};
    r.anchor_max = {1, 1};
    r.pivot = {0.5f, 1};
    r.size_delta = {0, ListaAmici::kPassoRighe};
    row.rect() = r;
    auto& fondo = row.add<engine::Image>();
    fondo.color = kRigaAttiva;

    GameObject& presenza = row.add_child("Presenza");
    presenza.rect() = colonna(20, 20);
    auto& icona = presenza.add<engine::Image>();
    icona.sprite = AmicoView::kImmagineOffline;

    GameObject& nome = row.add_child("Nome");
    nome.rect() = colonna(60, 340);
    auto& nome_label = nome.add<engine::Label>();
    nome_label.color = AmicoView::kNomeAttivo;

    GameObject& amicizia = row.add_child("Amicizia");
    amicizia.rect() = colonna(420, 40);
    auto& toggle = amicizia.add<engine::Toggle>();

    GameObject& invita = row.add_child("Invita");
    invita.rect() = colonna(500, 280);
    auto& didascalia = invita.add<engine::Label>();
    didascalia.color = Color::black();
    invita.add<engine::Button>();

    auto& v = row.add<AmicoView>();
    v.colore_attivato = kRigaAttiva;
    v.colore_disattivato = kRigaNonAttiva;
    v.text_nome = nome_label;
    v.img_online = icona;
    v.fondoColore = fondo;
    v.richiediPartita = invita;
    v.tx_richiediPartita = didascalia;
    v.attivo = toggle;
    return row;
}

// Sign-out and account deletion, for a player signed in with an account.
void account_e_eliminazione(engine::Engine& e, GameObject& root) {
    assicura_servizi_accesso();
    e.create_object("Completamenti").add<account::Completamenti>();

    GameObject& finestra = e.create_object("EliminaAccount");
    finestra.rect() = kit::stretched();
    auto& titolo = kit::text(finestra, "Titolo", top_left(40, 20, 400, 20),
                             lines::multi_delete_account, Color::yellow());
    titolo.font_size = 36;

    GameObject& o = e.create_object("SchermataElimina");
    o.set_active(false);  // configured before it starts
    auto& elimina = o.add<account::LoginSchermataElimina>();
    elimina.finestraLogin = finestra;
    elimina.finestraNormale = root;
    if (auto g = account::ServiziAccesso::google())
        if (g->Configuration()) elimina.webClientId = g->Configuration()->WebClientId;
    const engine::Handle<engine::Behaviour> flussi(static_cast<engine::Behaviour*>(&elimina));
    o.add<AvvisoAccessoFallito>().flussi = flussi;
    o.set_active(true);

    const float y = pulsanti_accesso(finestra, 40, 80, flussi) ? 200 : 80;
    kit::button(finestra, "Indietro", top_left(40, y, 360, 20), lines::multi_back, [flussi] {
        if (auto* el = static_cast<account::LoginSchermataElimina*>(flussi.get()))
            el->EliminaAnnulla();
    });
    finestra.set_active(false);

    GameObject& gruppo = root.add_child("Account");
    gruppo.rect() = kit::stretched();  // the buttons are placed on the canvas, as the others
    gruppo.set_active(false);  // its VisualizzaSeLoggato is configured before it wakes
    kit::button(gruppo, "Esci", top_left(460, 20, 150, 20), lines::multi_sign_out, [] {
        auto* p = ParametriComunicazioneBase::questoBase.get();
        auto* g = VariabiliGlobaliBase::questoBase.get();
        if (!p || !p->finestraConferma || !g || !g->elencoGlobale) {
            account::Navigazione::logout();
            return;
        }
        const engine::Handle<ParametriComunicazioneBase> sessione(p);
        p->finestraConferma->visualizzaFinestraConferma(
            [] { account::Navigazione::logout(); }, [] {},
            [sessione] {
                if (auto* c = sessione.get()) c->chiudiFinestre();
            },
            *g->elencoGlobale, LeggiTesti::leggiRiga(lines::multi_sign_out_question));
    });
    kit::button(gruppo, "Elimina", top_left(620, 20, 170, 20), lines::multi_delete_account,
                [flussi] {
                    if (auto* el = static_cast<account::LoginSchermataElimina*>(flussi.get()))
                        el->EliminaClick();
                });
    auto& mostra = gruppo.add<VisualizzaSeLoggato>();
    mostra.soloSeNonGuest = true;
    mostra.oggetto = gruppo;
    gruppo.set_active(true);
}

}  // namespace

void scena_amici(engine::Engine& e) {
    kit::global_state(e);
    GameObject& root = e.create_object("Amici");
    root.rect() = kit::stretched();
    SessioneOnline s;

    auto& titolo =
        kit::text(root, "Titolo", top_left(40, 20, 400, 20), lines::multi_friends, Color::yellow());
    titolo.font_size = 36;
    s.nome_utente = kit::nome_utente(root);

    auto& nome =
        kit::campo(root, "NomeAmico", top_left(40, 60, 360, 20), lines::multi_user_name, 24);
    s.nomeAmico = nome;
    auto& aggiungi =
        kit::button(root, "Aggiungi", top_left(420, 60, 240, 20), lines::multi_add_friend, [] {
            if (auto* p = ParametriComunicazione::questo.get()) p->InviaRichiestaAmicoByNome();
        });
    kit::button(root, "Indietro", top_left(680, 60, 100, 20), lines::multi_back,
                [] { Navigation::vaiAPrima(); });

    GameObject& elenco = root.add_child("Elenco");
    RectTransform r = top_left(0, kElencoY, 800, 50);
    r.scale = {1, kScalaRighe};
    elenco.rect() = r;

    GameObject& lista_o = root.add_child("ListaAmici");
    auto& lista = lista_o.add<ListaAmici>();
    lista.modello = riga_amico;
    lista.contenitore = elenco;
    lista.pos_y_start = 0;
    s.listaAmici = lista;

    kit::tasti_online(root);

    s.finestre = kit::finestre_online(e);
    sessione_online(e, s);
    account_e_eliminazione(e, root);
    attesa_accesso(e);

    // Configured before it is switched on, when it takes the focus.
    GameObject& fuoco = e.create_object("Fuoco");
    fuoco.set_active(false);
    auto& f = fuoco.add<Finestra>();
    f.primo = nome;
    f.dopo_testo = aggiungi;
    fuoco.set_active(true);
}

}  // namespace pig::app
