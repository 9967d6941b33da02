// Scene 4: the multiplayer screen. The main view offers the kinds of match; each view takes the
// place of the main view in rows 6..18 and gives the focus to its first widget, and its Back
// returns to the main view.
//
//   VariabiliGlobali      VariabiliGlobali, ElencoAnimazioni, Principale
//   Multi                 the whole canvas
//     Titolo              "Multi" 0, row 1
//     NomeUtente          the user name, top right (the controller's nome_utente)
//     Connessi            RichLabel tx_numeroConnessioniAttive, row 3
//     InScatto            RichLabel tx_numeroGiocatoriScatto, row 4
//     Principale          principale, EntraInPrincipale (added after the controller, so that it
//                         finds it live in the first frame); buttons, rows 6..14:
//                         Scatto "Multi" 3 (shows the quick room), Torneo "Multi" 4, Invito
//                         "Multi" 5, Amici "Multi" 11 -> vaiAListaAmici(), Indietro "Multi" 10
//                         -> vaiAPrima(); Scatto has the focus at start
//     Scatto              scatto, hidden; StanzaScatto builds, each time it is shown, Stanza:
//                         ScattoComando (enters the room), EsceDaScatto (leaves it when
//                         destroyed), Finestra; Cerca "Multi" 29, Esci "Multi" 8 (back to the
//                         main view, which destroys the room)
//     Torneo              torneo, hidden; EntraInTorneo, Finestra; Attesa "TipoTorneo" 1,
//                         Indietro "Multi" 10
//     Invita              invita, hidden; EntraInInvito, Finestra; Titolo "Multi" 5, Codice
//                         (input field, placeholder "Multi" 6, focused), Crea "Terminale" 24 ->
//                         creaInvito(Codice), Unisciti "Multi" 7 -> accettaInvito(Codice),
//                         Indietro "Multi" 10
//     MsgInvito           msg_invito, a hidden window over the views: Testo (msg_invito_text,
//                         the code to give), Annulla "Multi" 8 -> AbbandonaInvita(), main view
//     Tasti               "Terminale" 23
//   GiocatoriOnline       MessaggioAScomparsa (messaggioGiocatoriOnline), AudioSource
//                         ("Suoni/din", the notice sound)
//     Pannello            rect: 600x60 under the bottom edge while closed, sliding up by its
//                         height; opaque; Titolo "GiocatoriOnline" 0, Conteggi (both counts,
//                         Specchio)
//       Maniglia          the handle above the panel's top (row 23 while closed, right):
//                         Image maniglia, caption "GiocatoriOnline" 0, Button -> onClick()
//   Attesa, Messaggio, SceltaNome, Conferma, Connessione   the online windows (kit_online.hpp);
//                         the sign on rows 16..17, above the news panel
//   Sessione              ParametriComunicazione with multiplayer; the panels and labels above
#include "app/comportamenti.hpp"
#include "app/kit.hpp"
#include "app/kit_online.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/sessione_online.hpp"
#include "engine/audio.hpp"
#include "engine/resources.hpp"
#include "log/log.hpp"
#include "session/comportamenti.hpp"
#include "session/parametri_comunicazione.hpp"
#include "ui/messaggio_a_scomparsa.hpp"

namespace pig::app {

using engine::Color;
using engine::GameObject;
using engine::Handle;
using kit::top_left;
namespace lines = texts::lines;

namespace {

// The region of the views.
constexpr float kViewY = 120;

GameObject& vista(GameObject& parent, const char* name) {
    GameObject& o = parent.add_child(name);
    o.rect() = top_left(0, kViewY, 800, 260);
    o.set_active(false);
    return o;
}

ParametriComunicazione* controller() {
    return ParametriComunicazione::questo.get();
}

void mostra(const Handle<GameObject>& o, bool on) {
    if (auto* g = o.get()) g->set_active(on);
}

// A view's Back: the main view again (first, so that the view can give the focus back to it),
// then the view hidden.
std::function<void()> torna(Handle<GameObject> vista, Handle<GameObject> principale) {
    return [vista, principale] {
        mostra(principale, true);
        mostra(vista, false);
    };
}

engine::RichLabel& conteggio(GameObject& parent, const char* name, float y) {
    GameObject& o = parent.add_child(name);
    o.rect() = top_left(40, y, 720, 20);
    auto& l = o.add<engine::RichLabel>();
    l.color = Color::white();
    return l;
}

// The quick room's content, built each time the room is shown.
engine::Template stanza(Handle<GameObject> scatto, Handle<GameObject> principale) {
    return [scatto, principale](GameObject& parent) -> GameObject& {
        GameObject& o = parent.add_child("Stanza");
        // Configured while inactive: its Finestra takes the focus when it is switched on.
        o.set_active(false);
        o.rect() = kit::stretched();
        o.add<ScattoComando>();
        o.add<EsceDaScatto>();
        kit::text(o, "Cerca", top_left(40, 0, 720, 20), lines::multi_looking_for_opponent);
        auto& esci = kit::button(o, "Esci", top_left(40, 80, 360, 20), lines::multi_cancel,
                                 torna(scatto, principale));
        o.add<Finestra>().primo = esci;
        o.set_active(true);
        return o;
    };
}

}  // namespace

void scena_multi(engine::Engine& e) {
    kit::global_state(e);
    GameObject& root = e.create_object("Multi");
    root.rect() = kit::stretched();
    SessioneOnline s;
    s.multiplayer = true;

    auto& titolo =
        kit::text(root, "Titolo", top_left(40, 20, 400, 20), lines::multi_title, Color::yellow());
    titolo.font_size = 36;
    s.nome_utente = kit::nome_utente(root);
    s.tx_numeroConnessioniAttive = conteggio(root, "Connessi", 60);
    s.tx_numeroGiocatoriScatto = conteggio(root, "InScatto", 80);

    GameObject& principale = root.add_child("Principale");
    principale.rect() = top_left(0, kViewY, 800, 260);
    GameObject& scatto = vista(root, "Scatto");
    GameObject& torneo = vista(root, "Torneo");
    GameObject& invita = vista(root, "Invita");
    s.principale = principale;
    s.scatto = scatto;
    s.torneo = torneo;
    s.invita = invita;

    auto mostra_vista = [p = s.principale](Handle<GameObject> v) {
        return [p, v] {
            mostra(p, false);
            mostra(v, true);
        };
    };
    auto& primo = kit::button(principale, "Scatto", top_left(40, 0, 360, 20),
                              lines::multi_quick_rooms, mostra_vista(s.scatto));
    kit::button(principale, "Torneo", top_left(40, 40, 360, 20), lines::multi_tournament,
                mostra_vista(s.torneo));
    kit::button(principale, "Invito", top_left(40, 80, 360, 20), lines::multi_invite_friend,
                mostra_vista(s.invita));
    kit::button(principale, "Amici", top_left(40, 120, 360, 20), lines::multi_friends,
                [] { Navigation::vaiAListaAmici(); });
    kit::button(principale, "Indietro", top_left(40, 160, 360, 20), lines::multi_back,
                [] { Navigation::vaiAPrima(); });

    scatto.add<StanzaScatto>().contenuto = stanza(s.scatto, s.principale);

    torneo.add<EntraInTorneo>();
    kit::text(torneo, "Attesa", top_left(40, 0, 720, 20), lines::tournament_waiting);
    auto& torneo_indietro = kit::button(torneo, "Indietro", top_left(40, 80, 360, 20),
                                        lines::multi_back, torna(s.torneo, s.principale));
    torneo.add<Finestra>().primo = torneo_indietro;

    invita.add<EntraInInvito>();
    kit::text(invita, "Titolo", top_left(40, 0, 720, 20), lines::multi_invite_friend);
    auto& codice =
        kit::campo(invita, "Codice", top_left(40, 40, 360, 20), lines::multi_enter_code, 20);
    const Handle<engine::InputField> campo(&codice);
    auto& crea = kit::button(invita, "Crea", top_left(40, 80, 360, 20), lines::terminal_create_code,
                             kit::sicuro("invitation code", [campo] {
                                 if (auto* p = controller(); p && campo.get())
                                     p->creaInvito(*campo.get());
                             }));
    kit::button(invita, "Unisciti", top_left(40, 120, 360, 20), lines::multi_join,
                kit::sicuro("invitation code", [campo] {
                    if (auto* p = controller(); p && campo.get()) p->accettaInvito(*campo.get());
                }));
    kit::button(invita, "Indietro", top_left(40, 160, 360, 20), lines::multi_back,
                torna(s.invita, s.principale));
    {
        auto& f = invita.add<Finestra>();
        f.primo = codice;
        f.dopo_testo = crea;
    }

    {
        GameObject& w = kit::finestra(root, "MsgInvito", top_left(80, kViewY, 640, 120));
        GameObject& testo = w.add_child("Testo");
        testo.rect() = top_left(20, 20, 600, 40);
        s.msg_invito_text = testo.add<engine::Label>();
        auto& annulla =
            kit::button(w, "Annulla", top_left(240, 80, 160, 20), lines::multi_cancel,
                        kit::sicuro("invitation", [w = Handle<GameObject>(&w), p = s.principale] {
                            mostra(p, true);
                            mostra(w, false);
                            if (auto* c = controller()) c->AbbandonaInvita();
                        }));
        w.get<Finestra>()->primo = annulla;
        s.msg_invito = w;
    }
    kit::tasti_online(root);

    {
        GameObject& notizie = e.create_object("GiocatoriOnline");
        notizie.rect() = kit::stretched();
        auto& suono = notizie.add<engine::AudioSource>();
        if (auto c = engine::Resources::load_clip("Suoni/din")) {
            suono.clip = std::make_shared<const engine::AudioClip>(std::move(*c));
        } else {
            log::log_error("sound Suoni/din is missing");
        }
        GameObject& pannello = notizie.add_child("Pannello");
        engine::RectTransform r;
        r.anchor_min = r.anchor_max = {0.5f, 0};
        r.pivot = {0.5f, 1};
        r.size_delta = {600, 60};
        pannello.rect() = r;
        pannello.add<engine::Image>().color = kit::kWindowFill;
        kit::text(pannello, "Titolo", top_left(20, 0, 560, 20), lines::online_title,
                  Color::yellow());
        GameObject& conteggi = pannello.add_child("Conteggi");
        conteggi.rect() = top_left(20, 20, 560, 40);
        auto& specchio = conteggi.add<Specchio>();
        specchio.destinazione = conteggi.add<engine::Label>();
        specchio.sorgenti = {s.tx_numeroConnessioniAttive, s.tx_numeroGiocatoriScatto};

        GameObject& maniglia = pannello.add_child("Maniglia");
        engine::RectTransform m;
        m.anchor_min = m.anchor_max = {1, 1};
        m.pivot = {1, 0};
        m.size_delta = {180, 20};
        // Its right edge 20 units from the canvas's (the panel ends 100 units from it).
        m.anchored_position = {80, 0};
        maniglia.rect() = m;
        auto& img = maniglia.add<engine::Image>();
        img.color = MessaggioAScomparsa::kColoreNormale;
        auto& caption =
            kit::button(maniglia, "Testo", kit::stretched(), lines::online_title, [] {});
        caption.game_object().get<engine::Label>()->color = Color::black();

        auto& m_a_s = notizie.add<MessaggioAScomparsa>();
        m_a_s.maniglia = img;
        m_a_s.rect = pannello;
        m_a_s.suono = suono;
        const Handle<MessaggioAScomparsa> h(&m_a_s);
        caption.on_click.subscribe([h] {
            if (auto* p = h.get()) p->onClick();
        });
        s.messaggioGiocatoriOnline = h;
    }

    // The sign above the news panel, which slides up from the bottom edge.
    s.finestre = kit::finestre_online(e, 320);
    sessione_online(e, s);
    principale.add<EntraInPrincipale>();

    e.set_focus(&primo);
}

}  // namespace pig::app
