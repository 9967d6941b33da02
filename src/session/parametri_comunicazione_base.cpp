/*
 * Keeps a screen and the class-wide protocol object in step. The first `start` that finds a server
 * address creates that object, later controllers reuse it, and `update` drives it once a frame.
 * Commands leave through `protocollo`; events change counts, friends, windows and scenes. Message
 * windows are built from actions queued on the scene's global list, whereas `mostra_se_c_e` and
 * `chiudiFinestre` act at once. Callbacks that may run later hold a Handle and do nothing once the
 * controller is gone.
 */
#include "session/parametri_comunicazione_base.hpp"

#include <exception>
#include <stdexcept>

#include "account/dati_online.hpp"
#include "account/navigazione.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "services/inviti_accettati.hpp"
#include "session/codice_invito.hpp"
#include "session/parametri_comunicazione.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

using pig::engine::Handle;
using pig::log::log_error;
using pig::log::log_info;
namespace lines = pig::texts::lines;

namespace {

constexpr std::string_view kSezioneMulti = "Multi";
// Said before the inviting friend's name.
constexpr std::string_view kVuoiGiocareCon = "Vuoi giocare con: ";
// "Multi": a typed invitation code the server would refuse.
constexpr pig::texts::TextLine kCodiceInvitoNonValido{pig::texts::sections::multi, 47};

// Looked up afresh on each use, since the list belongs to the scene's global object. A missing
// object or list throws std::logic_error.
ElencoAnimazioni& lista_globale() {
    VariabiliGlobaliBase* g = VariabiliGlobaliBase::questoBase.get();
    if (!g) throw std::logic_error("no global-state object in this scene");
    ElencoAnimazioni* lista = g->elencoGlobale.get();
    if (!lista) throw std::logic_error("the global-state object has no action list");
    return *lista;
}

// For objects the caller cannot do without: a missing or destroyed one throws with its name, where
// `mostra_se_c_e` below just skips it.
template <class T>
T& richiesto(const Handle<T>& h, const char* cosa) {
    T* p = h.get();
    if (!p) throw std::logic_error(std::string("not configured: ") + cosa);
    return *p;
}

void mostra_se_c_e(const Handle<pig::engine::GameObject>& h, bool visibile) {
    if (auto* o = h.get()) o->set_active(visibile);
}

std::string conteggio(const std::string& numero, pig::texts::TextLine riga) {
    return numero + " " + LeggiTesti::leggiRiga(riga);
}

}  // namespace

// Passes this controller's game object along with the action. Without a global list it throws
// before anything is queued.
template <class T>
T& ParametriComunicazioneBase::accoda_qui(std::optional<float> secondi) {
    return lista_globale().crea_animazione<T>(game_object(), secondi);
}

ParametriComunicazioneBase::~ParametriComunicazioneBase() {
    // Also when the object goes without its destruction step (the engine cleared at once).
    pig::session::condiviso().cartello.libera(this);
}

// Throws OggettoAssente until a `start` has created the object. Code that can go on without one,
// such as `update` and `on_destroy`, tests `comunicazione` itself.
pig::protocol::Comunicazione& ParametriComunicazioneBase::protocollo() {
    auto* c = comunicazione.get();
    if (!c) throw pig::protocol::OggettoAssente("no protocol object yet");
    return *c;
}

// ---- lifecycle

void ParametriComunicazioneBase::start() {
    auto& s = pig::session::condiviso();
    // A later controller finds the object in place and keeps using it, so a different `indirizzo`
    // or `porta` has no effect by then.
    if (!comunicazione) {
        ParametriComunicazione* pc = ParametriComunicazione::questo.get();
        if (pc) {
            comunicazione =
                std::make_unique<pig::protocol::Comunicazione>(pc->indirizzo, pc->porta);
            // Linked before `attuale` publishes it, so code reaching the object that way finds the
            // relays already set.
            pig::session::collega_protocollo(*comunicazione);
            pig::protocol::Comunicazione::attuale = comunicazione.get();
        } else {
            log_error("session controller: no server address to connect to");
        }
    }
    if (multiplayer_ && comunicazione) {
        // A one-shot request: it swaps the main panel for the Scatto one, and the flag is then
        // cleared so that the next start does not swap again.
        if (comunicazione->scattoAutomatico) {
            mostra_se_c_e(principale, false);
            mostra_se_c_e(scatto, true);
        }
        comunicazione->scattoAutomatico = false;
    }
    // From here on this controller is the live one, taking the place of any earlier one.
    questoBase = this;
    comunicazione2 = comunicazione.get();
    s.cartello.occupa(this);
    // Shows the stored counts without waiting for the next event. A failure while reading the
    // texts is logged, so the start still completes.
    try {
        if (auto* l = tx_numeroGiocatoriScatto.get())
            l->text = conteggio(s_numeroGiocatoriScatto, lines::online_quick_rooms);
        if (auto* l = tx_numeroConnessioniAttive.get())
            l->text = conteggio(s_numeroConnessioniAttive, lines::online_connected);
    } catch (const std::exception& e) {
        log_error("session controller counts: {}", e.what());
    }
}

void ParametriComunicazioneBase::update() {
    if (auto* sign = cartello_connessione_in_corso.get()) {
        const bool attivo = cartello_connessione_in_corso_attivo.load();
        // The connection methods only set a flag; the sign itself is touched here, on a
        // difference. On and off again between two frames changes nothing. The remembered value
        // moves only when a sign exists, so one that appears later still gets the current state.
        if (attivo != cartello_connessione_in_corso_attivo_attuale) {
            sign->set_active(attivo);
            cartello_connessione_in_corso_attivo_attuale = attivo;
        }
    }
    // The sign above follows its flag even while message reading is off or there is no protocol
    // object.
    if (!leggi_messaggi || !comunicazione) return;
    // Zero means no wait. If `login_ok` set 105, frames before 105 stop here, and the first one at
    // 105 or later clears the value and runs the protocol again. Unscaled time keeps the wait
    // independent of the game's time scale.
    if (fermo_fino_a > 0) {
        if (engine().clock().unscaled_time() < fermo_fino_a) return;
        fermo_fino_a = 0;
    }
    comunicazione->Update();
}

void ParametriComunicazioneBase::on_destroy() {
    pig::session::condiviso().cartello.libera(this);
    // Leaving the screen with a match under way also leaves that match. `inizia_partita_richiesta`
    // clears the flag beforehand, so the change of scene it asks for does not count as leaving.
    if (partita_cominciata && comunicazione) comunicazione->lascia_partita_iniziata();
}

void ParametriComunicazioneBase::connessione_in_corso() {
    cartello_connessione_in_corso_attivo = true;
}

void ParametriComunicazioneBase::connessione_effettuata() {
    cartello_connessione_in_corso_attivo = false;
}

void ParametriComunicazioneBase::set_cartello_connessione_in_corso_attivo(bool attivo) {
    cartello_connessione_in_corso_attivo = attivo;
}

// ---- kinds of match and rooms

void ParametriComunicazioneBase::AnnullaTutto(tipo_partita tipo) {
    // Principale keeps the main panel and leaves the Scatto room. Scatto hides the main panel and
    // stops there. The other kinds do both: hide the panel and leave the room.
    if (tipo != tipo_partita::Principale) {
        mostra_se_c_e(principale, false);
        if (tipo == tipo_partita::Scatto) return;
    }
    esci_da_scatto();
    // Reached only if leaving the room did not throw; without a protocol object the Scatto panel
    // stays as it was.
    mostra_se_c_e(scatto, false);
}

void ParametriComunicazioneBase::entra_in_scatto() {
    protocollo().entra_in_scatto();
}

void ParametriComunicazioneBase::esci_da_scatto() {
    protocollo().esce_da_scatto();
}

// ---- counts

void ParametriComunicazioneBase::numeroConnessioniAttive(std::int32_t v) {
    // Stored before the label is looked up, so a missing label throws only after the new count is
    // kept.
    s_numeroConnessioniAttive = std::to_string(v);
    richiesto(tx_numeroConnessioniAttive, "tx_numeroConnessioniAttive").text =
        conteggio(s_numeroConnessioniAttive, lines::online_connected);
    AttivaNuovoGiocatoreOnline();
}

void ParametriComunicazioneBase::numeroGiocatoriScatto(std::int32_t v) {
    s_numeroGiocatoriScatto = std::to_string(v);
    richiesto(tx_numeroGiocatoriScatto, "tx_numeroGiocatoriScatto").text =
        conteggio(s_numeroGiocatoriScatto, lines::online_quick_rooms);
    AttivaNuovoGiocatoreOnline();
}

void ParametriComunicazioneBase::AttivaNuovoGiocatoreOnline() {
    // Runs for every count that arrives, also when the number has not changed.
    richiesto(messaggioGiocatoriOnline, "messaggioGiocatoriOnline").show(true);
}

// ---- match

void ParametriComunicazioneBase::inizia_partita_richiesta() {
    // Cleared before the scene changes: if it were still set, `on_destroy` would call
    // `lascia_partita_iniziata` while the new match is opening.
    partita_cominciata = false;
    pig::account::Navigazione::vaiAPartita();
}

void ParametriComunicazioneBase::abilitaOggettiGioco(bool ingioco) {
    // During play an ordinary object gets true != false, so it is shown, and an inverted one gets
    // true != true, so it is hidden. Outside play both results flip.
    for (const auto& o : oggettiInGioco)
        VariabiliGlobaliBase::accoda<SetActive>().set(o.oggetto.get(), ingioco != o.invertito);
}

// ---- messages

void ParametriComunicazioneBase::msg(const std::string& msg_testo) {
    // The window's steps are queued, so the method returns before the player has read anything.
    // The tap step stands between showing and hiding the window; without it the text would vanish
    // at once.
    onAttivaTasti(false);
    accoda_qui<SetActive>().set(msg_go.get(), true);
    accoda_qui<SetText>().set(msg_text.get(), msg_testo);
    accoda_qui<SetActive>().set(msg_go.get(), true);
    accoda_qui<SetActive>(0.5f).set(msg_ok.get(), true);
    accoda_qui<AttesaTap>();
    accoda_qui<SetActive>().set(msg_go.get(), false);
    onAttivaTasti(true);
}

void ParametriComunicazioneBase::msg2(std::string_view file, std::int32_t riga) {
    msg(LeggiTesti::leggiRiga(file, riga));
}

void ParametriComunicazioneBase::msg_no_ok(const std::string& msg_testo) {
    // There is no tap step, so the window stays until something else closes it, such as
    // `elimina_msg_no_ok`. The text is set and the OK hidden before the window appears, so nothing
    // of an earlier message shows.
    accoda_qui<SetText>().set(msg_text.get(), msg_testo);
    accoda_qui<SetActive>().set(msg_ok.get(), false);
    accoda_qui<SetActive>().set(msg_go.get(), true);
}

void ParametriComunicazioneBase::elimina_msg_no_ok() {
    // Queued like the opening, so that it follows a waiting message still in the list instead of
    // overtaking it.
    accoda_qui<SetActive>().set(msg_ok.get(), false);
    accoda_qui<SetActive>().set(msg_go.get(), false);
}

void ParametriComunicazioneBase::chiudiFinestre() {
    // Acts at once, so a window that a queued action opens later is not affected. The confirmation
    // window is the one required here and comes last: if it is missing, the others are closed
    // before the throw.
    mostra_se_c_e(sceltaPartita_base, false);
    mostra_se_c_e(msg_go, false);
    mostra_se_c_e(login, false);
    if (auto* w = sceltaNome.get()) w->chiudiFinestra();
    richiesto(finestraConferma, "finestraConferma").chiudiFinestra();
}

// ---- tournaments

std::string ParametriComunicazioneBase::testo_fine_torneo(std::int32_t posizione) {
    std::string testo = LeggiTesti::leggiRiga(lines::tournament_over);
    if (posizione > 0) {
        const std::int32_t riga = posizione < lines::tournament_place_4_or_later.line
                                      ? posizione
                                      : lines::tournament_place_4_or_later.line;
        testo += LeggiTesti::leggiRiga(lines::tournament_your_place) + " " +
                 std::to_string(posizione) + " " +
                 LeggiTesti::leggiRiga(pig::texts::sections::torneo, riga);
    }
    return testo;
}

void ParametriComunicazioneBase::fine_torneo(std::int32_t posizione) {
    // Hidden before the text changes, so a message still open is not rewritten in view.
    accoda_qui<SetActive>().set(msg_go.get(), false);
    accoda_qui<SetText>().set(msg_text.get(), testo_fine_torneo(posizione));
    accoda_qui<SetActive>().set(msg_go.get(), true);
    accoda_qui<SetActive>(3.0f).set(msg_ok.get(), true);
    accoda_qui<AttesaTap>();
    accoda_qui<SetActive>().set(msg_go.get(), false);
    in_torneo = false;
    // The action runs from the list after this method has returned, when the controller may be
    // gone; the handle then gives null and nothing is opened.
    const Handle<ParametriComunicazioneBase> self(this);
    accoda_qui<AzionePersonalizzata>().Set([self] {
        if (auto* p = self.get()) p->apri_scelta_partita();
    });
}

void ParametriComunicazioneBase::registrato_al_torneo(const std::string& tipoTorneo) {
    msg(LeggiTesti::leggiRiga(lines::tournament_registered) + " " + tipoTorneo);
}

// ---- sign-in and sign-up

void ParametriComunicazioneBase::login_ok(bool v) {
    // There are three endings. A refusal signs out and holds the protocol back, success on the
    // sign-in screen moves on to another scene, and success elsewhere just closes the waiting
    // message and panel.
    if (!v) {
        DatiOnline::logout();
        pig::account::Navigazione::logout();
        // Not a blocking wait: the frames go on, only the next connection and sign-in wait.
        fermo_fino_a = pig::engine::Engine::current().clock().unscaled_time() + kAttesaDopoRifiuto;
        log_info("sign-in refused: the next connection waits {} s", kAttesaDopoRifiuto);
        return;
    }
    if (scenaLogin) {
        // The lambda captures nothing on purpose: it is a temporary, and a coroutine resumed later
        // would find its captures destroyed. After the wait it looks up the live controller anew,
        // as that may be another one or none.
        start_routine([]() -> pig::engine::Routine {
            co_await pig::engine::wait_until{[] { return DatiOnline::loggatoEGuest(); }};
            ParametriComunicazioneBase* vivo = questoBase.get();
            if (vivo && (vivo->multiplayer_ || vivo->sceltaBase_))
                pig::account::Navigazione::vaiAPrima();
        }());
        mostra_se_c_e(pannello_visualizza_attesa_connessione, false);
        pig::account::Navigazione::vaiAPrima();
        return;
    }
    // Asks the live controller, which need not be this object, and throws if there is none.
    richiesto(questoBase, "live session controller").elimina_msg_no_ok();
    mostra_se_c_e(pannello_visualizza_attesa_connessione, false);
}

void ParametriComunicazioneBase::attenderelogin() {
    // Open windows close at once, before the waiting text is queued. The panel is shown last and
    // is not among the windows that `chiudiFinestre` closes; a successful `login_ok` hides it.
    chiudiFinestre();
    msg_no_ok(LeggiTesti::leggiRiga(lines::multi_waiting_sign_in));
    mostra_se_c_e(pannello_visualizza_attesa_connessione, true);
}

void ParametriComunicazioneBase::PutIdPinAuthAuthLink(std::uint64_t id, std::int32_t pin,
                                                      std::int32_t auth, std::uint64_t link_auth) {
    DatiOnline::GiocoOnline(id, pin, auth, link_auth);
}

void ParametriComunicazioneBase::PutNome(const std::string& nome) {
    DatiOnline::nome_utente = nome;
    LeggiTesti::cambia_lingua();
    DatiOnline::salva();
}

void ParametriComunicazioneBase::mostra_attesa_connessione() {
    mostra_se_c_e(pannello_visualizza_attesa_connessione, true);
}

// Shared by sign-up and guest sign-in, which differ only in the member functions they pass. An
// answer that comes after the controller has gone is dropped, because each callback checks its
// handle first.
void ParametriComunicazioneBase::apri_scelta_nome(
    void (ParametriComunicazioneBase::*ok)(const std::string&),
    void (ParametriComunicazioneBase::*annulla_base)(),
    void (ParametriComunicazioneBase::*annulla_altrove)()) {
    mostra_attesa_connessione();
    const Handle<ParametriComunicazioneBase> self(this);
    // Which cancel is read now: the screen's flag when the window opens.
    const auto annulla = sceltaBase_ ? annulla_base : annulla_altrove;
    richiesto(sceltaNome, "sceltaNome")
        .visualizzaFinestraSceltaNome(
            [self, ok](const std::string& nome) {
                if (auto* p = self.get()) (p->*ok)(nome);
            },
            [self, annulla] {
                if (auto* p = self.get()) (p->*annulla)();
            },
            [self] {
                if (auto* p = self.get()) p->chiudiFinestre();
            },
            lista_globale());
}

void ParametriComunicazioneBase::sign_up_required() {
    // Cancelling signs the player out on the base-choice screen, but elsewhere only goes back to
    // the multi screen.
    apri_scelta_nome(&ParametriComunicazioneBase::SignUpOKFinestra,
                     &ParametriComunicazioneBase::SignUpAnnullaFinestraBase,
                     &ParametriComunicazioneBase::SignUpAnnullaFinestraMulti);
}

void ParametriComunicazioneBase::NomeGiaScelto() {
    // The notice is queued before the choice opens again, and the name window is handed the same
    // list.
    msg2(kSezioneMulti, lines::multi_name_taken.line);
    sign_up_required();
}

void ParametriComunicazioneBase::SignUpOKFinestra(const std::string& nome) {
    // The waiting window and panel are set up before the request leaves, so the answer finds them
    // there to close.
    attenderelogin();
    protocollo().signUp(nome);
}

void ParametriComunicazioneBase::SignUpAnnullaFinestraMulti() {
    pig::account::Navigazione::multi();
}

void ParametriComunicazioneBase::SignUpAnnullaFinestraBase() {
    pig::account::Navigazione::logout();
}

void ParametriComunicazioneBase::login_guest() {
    apri_scelta_nome(&ParametriComunicazioneBase::SignUpOKGuest,
                     &ParametriComunicazioneBase::SignUpAnnullaGuestBase,
                     &ParametriComunicazioneBase::SignUpAnnullaGuestMulti);
}

void ParametriComunicazioneBase::SignUpOKGuest(const std::string& nome) {
    attenderelogin();
    DatiOnline::LoginGuest();
    DatiOnline::nome_utente = nome;
    DatiOnline::salva();
    // By now the name is in the local data, so account and protocol use the same one.
    protocollo().StartGuest(nome);
    DatiOnline::LoginGuest();
}

void ParametriComunicazioneBase::SignUpAnnullaGuestBase() {
    pig::account::Navigazione::logout();
}

// ---- friends

void ParametriComunicazioneBase::ListaAmico(std::uint64_t id, const std::string& nome, bool online,
                                            std::uint8_t stato, bool libero) {
    // The friend goes into the class-wide data first; the row is then made from the pointer that
    // comes back.
    onNuovoAmico(ListaAmici::aggiungiAmico(id, nome, online, stato, libero));
}

void ParametriComunicazioneBase::onNuovoAmico(const Amico* a) {
    // A null friend or a screen without a friends list adds no row and is not an error.
    if (ListaAmici* l = listaAmici.get(); l && a) l->AggiungiAmico(*a);
}

// Throws std::out_of_range for an unknown id, where the map's operator[] would insert a nameless
// friend. The reference points into the map and is invalid after `clearListaAmici`.
Amico& ParametriComunicazioneBase::amico(std::uint64_t id) {
    auto it = ListaAmici::amici.find(id);
    if (it == ListaAmici::amici.end())
        throw std::out_of_range("no friend with id " + std::to_string(id));
    return it->second;
}

void ParametriComunicazioneBase::LoginAmico(std::uint64_t id) {
    // The entry changes before the row is refreshed, because `setData2` is given no values. The
    // three methods below keep the same order.
    amico(id).online = true;
    onAmicoOnline(id);
}

void ParametriComunicazioneBase::LogoutAmico(std::uint64_t id) {
    amico(id).online = false;
    onAmicoOnline(id);
}

void ParametriComunicazioneBase::LiberoAmico(std::uint64_t id) {
    amico(id).libero = true;
    onAmicoOnline(id);
}

void ParametriComunicazioneBase::OccupatoAmico(std::uint64_t id) {
    amico(id).libero = false;
    onAmicoOnline(id);
}

// A missing list, an id without a row and a row whose view has gone all end quietly: the friend's
// data is already updated, so only the display is skipped.
void ParametriComunicazioneBase::onAmicoOnline(std::uint64_t id) {
    ListaAmici* l = listaAmici.get();
    if (!l) return;
    auto it = l->AmicoViews.find(id);
    if (it == l->AmicoViews.end()) return;
    if (AmicoView* row = it->second.get()) row->setData2();
}

void ParametriComunicazioneBase::clearListaAmici() {
    // The data is emptied even with no live controller, while resetting the row position needs one
    // with a list. Pointers and references to the old entries are invalid from here on.
    ListaAmici::amici.clear();
    ParametriComunicazioneBase* vivo = questoBase.get();
    if (vivo && vivo->listaAmici)
        if (ListaAmici* l = listaAmici.get()) l->pos_y_start = -200;
}

void ParametriComunicazioneBase::InviaRichiestaAmicoByNome() {
    protocollo().linking_by_name(richiesto(nomeAmico, "nomeAmico").text);
}

// ---- invitations

void ParametriComunicazioneBase::VuoiGiocareCon(std::uint64_t id, const std::string& dato,
                                                const std::string& connessione) {
    // Asked with both the friend and `dato`, so an accepted invitation does not hide a different
    // one from the same friend.
    if (pig::services::InvitiAccettati::contiene(id, dato)) {
        log_info("invitation of {} already accepted from a notification", id);
        return;
    }
    // Kept in members because the answer comes later, through methods without arguments. There is
    // room for one pending invitation, and a newer one takes its place.
    giocare_con_id = id;
    giocare_con_dato = dato;
    connessione_invito = connessione;
    // An id that is not among the friends throws here, so no window opens for it.
    const std::string testo = std::string(kVuoiGiocareCon) + amico(id).nome;
    const Handle<ParametriComunicazioneBase> self(this);
    richiesto(finestraConferma, "finestraConferma")
        .visualizzaFinestraConferma(
            [self] {
                if (auto* p = self.get()) p->OkGiocareCon();
            },
            [self] {
                if (auto* p = self.get()) p->NoGiocareCon();
            },
            [self] {
                if (auto* p = self.get()) p->chiudiFinestre();
            },
            lista_globale(), testo);
}

void ParametriComunicazioneBase::OkGiocareCon() {
    // The acceptance goes to the protocol before the scene changes; if there is no protocol
    // object, the throw keeps the player on this screen.
    protocollo().giocare_con(giocare_con_id, giocare_con_dato, true, connessione_invito);
    pig::account::Navigazione::vaiAPartita();
}

void ParametriComunicazioneBase::NoGiocareCon() {
    // Returns the same three values with false, and the player stays on this screen.
    protocollo().giocare_con(giocare_con_id, giocare_con_dato, false, connessione_invito);
}

void ParametriComunicazioneBase::GiocareConOk(std::uint64_t, bool stato) {
    // A false state leaves the player where they are.
    if (stato) pig::account::Navigazione::vaiAPartita();
}

void ParametriComunicazioneBase::invia_invito(std::string_view prefisso,
                                              const pig::engine::InputField& campo) {
    // The prefix is not part of the checked length: a code of 20 characters passes, and with
    // "CREATE:" in front 27 go out. A refused code shows a message and sends nothing.
    if (!pig::session::codice_invito_valido(campo.text)) {
        msg2(kCodiceInvitoNonValido.section, kCodiceInvitoNonValido.line);
        return;
    }
    protocollo().invita(std::string(prefisso) + campo.text);
}

void ParametriComunicazioneBase::creaInvito(const pig::engine::InputField& campoInvito) {
    invia_invito("CREATE:", campoInvito);
}

void ParametriComunicazioneBase::accettaInvito(const pig::engine::InputField& campoInvito) {
    invia_invito("ADD:", campoInvito);
}

void ParametriComunicazioneBase::codice_invito_ok(const std::string& v) {
    // The text is filled in before its window opens, and the invitation panel is hidden last, once
    // the code is on show.
    accoda_qui<SetText>().set(msg_invito_text.get(),
                              LeggiTesti::leggiRiga(lines::multi_invitation_code) + " " + v);
    accoda_qui<SetActive>().set(msg_invito.get(), true);
    accoda_qui<SetActive>().set(invita.get(), false);
}
