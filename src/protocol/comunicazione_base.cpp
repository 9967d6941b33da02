/*
 * Sends the client's requests and dispatches the server's group-1 messages to the session
 * controller. Each request method hands its values to invia, which applies the schema's own
 * sending rule, if it has one, and passes command and parameters to the connection. In the other
 * direction DatoRicevuto calls analizza, and AnalizzaBase finds the row whose lambda calls the
 * controller. Both directions and the connection notices share collegamenti, whose pointers are
 * loaded at each use. Notices do nothing on a null pointer; message handlers stop there through
 * richiedi.
 */
#include "protocol/comunicazione_base.hpp"

#include <algorithm>

namespace pig::protocol {

ComunicazioneBase::ComunicazioneBase(std::string indirizzo, std::int32_t porta,
                                     net::ConnectionSettings settings, Orologio orologio)
    : Connessione(std::move(indirizzo), porta, settings, std::move(orologio)) {}

// analizza is virtual: in Comunicazione it checks the group byte and brings group 1 back to
// AnalizzaBase.
void ComunicazioneBase::DatoRicevuto(const Bytes& cmd, const Parametri& token) {
    analizza(cmd, token);
}

void ComunicazioneBase::connessione_in_corso() {
    if (auto* q = collegamenti.questoBase.load()) q->connessione_in_corso();
}

void ComunicazioneBase::connssione_effettuata() {
    if (auto* q = collegamenti.questoBase.load()) q->connessione_effettuata();
}

// Acts only when the controller, the navigation and the multiplayer screen are all there;
// Comunicazione overrides it with a wider rule.
void ComunicazioneBase::reseted() {
    auto* q = collegamenti.questoBase.load();
    auto* nav = collegamenti.navigazione.load();
    if (q && nav && q->multiplayer()) nav->vaiAPrima();
}

void ComunicazioneBase::riconnettiti_identita() {
    if (auto* d = collegamenti.dati_online.load()) d->riconnettiti();
}

void ComunicazioneBase::logout_identita() {
    if (auto* d = collegamenti.dati_online.load()) d->logout();
}

void ComunicazioneBase::abbassa_cartello_connessione() {
    if (auto* q = collegamenti.questoBase.load())
        q->set_cartello_connessione_in_corso_attivo(false);
}

// For callers that cannot go on without a controller, unlike the notices above, which test for
// null and skip.
IParametriComunicazioneBase& ComunicazioneBase::questoBase() const {
    return richiedi(collegamenti.questoBase.load(), "no live session controller");
}

// ---- requests ------------------------------------------------------------------------------

void ComunicazioneBase::logout() {
    invia<richiesta::logout>();
}
void ComunicazioneBase::vuoi_giocare_con(std::uint64_t id, const std::string& dato) {
    invia<richiesta::vuoi_giocare_con>(id, dato);
}
void ComunicazioneBase::add_channel_id(std::uint64_t id, const std::string& token) {
    invia<richiesta::add_channel_id>(id, token);
}
void ComunicazioneBase::cambia_stato(std::uint64_t id, std::uint8_t stato) {
    invia<richiesta::cambia_stato>(id, stato);
}
void ComunicazioneBase::eliminaNickAuto() {
    invia<richiesta::eliminaNickAuto>();
}
void ComunicazioneBase::entra_in_scatto() {
    invia<richiesta::entra_in_scatto>();
}
void ComunicazioneBase::esce_da_scatto() {
    invia<richiesta::esce_da_scatto>();
}
void ComunicazioneBase::gioco_numero(std::uint64_t giocoNumero) {
    invia<richiesta::gioco_numero>(giocoNumero);
}
void ComunicazioneBase::invita(const std::string& nome) {
    invia<richiesta::invita>(nome);
}
// Shares command 1,32 with invita, and only the text tells the two apart: invita called with
// "CANCELL" would send this same message.
void ComunicazioneBase::abbandona_invita() {
    invia<richiesta::invita>(std::string(kAbbandonaInvito));
}
void ComunicazioneBase::lingua(const std::string& l) {
    invia<richiesta::lingua>(l);
}
// Both values are 64-bit numbers, so swapping them would still compile: id must stay parameter 1
// and auth_link parameter 2.
void ComunicazioneBase::linking_by_link(std::uint64_t id, std::uint64_t auth_link) {
    invia<richiesta::linking_by_link>(id, auth_link);
}
void ComunicazioneBase::linking_by_name(const std::string& nome) {
    invia<richiesta::linking_by_name>(nome);
}
void ComunicazioneBase::login_ext(const std::string& id_ext) {
    invia<richiesta::login_ext>(id_ext);
}
void ComunicazioneBase::login_id_pin(std::uint64_t id, std::int32_t pin) {
    invia<richiesta::login_id_pin>(id, pin);
}
void ComunicazioneBase::login_guest(const std::string& nome) {
    invia<richiesta::login_guest>(nome);
}
void ComunicazioneBase::signUp(const std::string& nome) {
    invia<richiesta::signUp>(nome);
}
void ComunicazioneBase::giocare_con(std::uint64_t id, const std::string& dato, bool ok,
                                    const std::string& connessione) {
    // dato is parameter 2 and connessione parameter 4; both are texts, so the compiler would not
    // notice an exchange.
    invia<richiesta::giocare_con>(id, dato, ok, connessione);
}
void ComunicazioneBase::remove_channel_id(std::uint64_t id, const std::string& token) {
    invia<richiesta::remove_channel_id>(id, token);
}
void ComunicazioneBase::lascia_partita_iniziata() {
    invia<richiesta::lascia_partita_iniziata>();
}

// The options are looked up before anything is sent, so when they are missing neither the language
// nor the game number goes out.
void ComunicazioneBase::login_comune() {
    lingua(richiedi(collegamenti.opzioni.load(), "no live options").lingua());
    gioco_numero(GiocoNumero);
}

// An empty name stops only the last step: the language and game number are still sent, then
// login_guest's schema rule holds its message back.
void ComunicazioneBase::StartGuest(const std::string& nome) {
    login_comune();
    login_guest(nome);
}

// ---- dispatch ------------------------------------------------------------------------------

namespace {

using C = ComunicazioneBase;
using Riga = Instradamento<ComunicazioneBase>;

// Decodes M's fields, then calls f with the protocol object and the values.
template <class M, auto F>
void con(C& c, const Parametri& p) {
    // leggi finishes before f is entered, so a parameter it throws on leaves the controller
    // untouched. For GiocareConOk the tuple holds id and ok, and the call becomes F(c, id, ok); a
    // lambda's parameters must therefore follow the schema's field order.
    std::apply([&](const auto&... v) { F(c, v...); }, M::leggi(p));
}

// F is a lambda without captures given as a template argument, so each con<M, F> is an ordinary
// function whose address fits the row's plain pointer, and the whole table can be constexpr.
template <class M, auto F>
constexpr Riga riga(std::string_view nome) {
    return Riga{M::codice, nome, &M::descrivi, &con<M, F>};
}

// Looked up for each call, so a row reaches the controller that is live at that moment; none is
// remembered between messages.
IParametriComunicazioneBase& qb(C& c) {
    return richiedi(c.collegamenti.questoBase.load(), "no live session controller");
}

using namespace gruppo1;

// In the order the codes are compared.
constexpr Riga kGruppo1[] = {
    riga<VuoiGiocareCon, [](C& c, std::uint64_t id, const std::string& dato,
                            const std::string& conn) { qb(c).VuoiGiocareCon(id, dato, conn); }>(
        "VuoiGiocareCon"),
    riga<GiocareConOk, [](C& c, std::uint64_t id, bool ok) { qb(c).GiocareConOk(id, ok); }>(
        "GiocareConOk"),
    riga<PutIdPinAuthAuthLink,
         [](C& c, std::uint64_t id, std::int32_t pin, std::int32_t auth, std::uint64_t link) {
             // pin and auth are both 32-bit, so only their position, parameters 2 and 3, keeps
             // them apart.
             qb(c).PutIdPinAuthAuthLink(id, pin, auth, link);
         }>("PutIdPinAuthAuthLink"),
    riga<PutNome, [](C& c, const std::string& n) { qb(c).PutNome(n); }>("PutNome"),
    riga<InvitoNonValido,
         [](C& c, std::uint64_t id, const std::string& d) { qb(c).InvitoNonValido(id, d); }>(
        "InvitoNonValido"),
    riga<ListaAmico,
         [](C& c, std::uint64_t id, const std::string& nome, bool online, std::uint8_t stato,
            bool libero) { qb(c).ListaAmico(id, nome, online, stato, libero); }>("ListaAmico"),
    riga<InvitoValido, [](C& c, std::uint64_t id,
                          const std::string& d) { qb(c).InvitoValido(id, d); }>("InvitoValido"),
    riga<LoginAmico, [](C& c, std::uint64_t id) { qb(c).LoginAmico(id); }>("LoginAmico"),
    riga<LogoutAmico, [](C& c, std::uint64_t id) { qb(c).LogoutAmico(id); }>("LogoutAmico"),
    riga<LiberoAmico, [](C& c, std::uint64_t id) { qb(c).LiberoAmico(id); }>("LiberoAmico"),
    riga<OccupatoAmico, [](C& c, std::uint64_t id) { qb(c).OccupatoAmico(id); }>("OccupatoAmico"),
    riga<NomeGiaScelto, [](C& c) { qb(c).NomeGiaScelto(); }>("NomeGiaScelto"),
    riga<numeroConnessioniAttive, [](C& c, std::int32_t v) { qb(c).numeroConnessioniAttive(v); }>(
        "numeroConnessioniAttive"),
    riga<numeroGiocatoriScatto, [](C& c, std::int32_t v) { qb(c).numeroGiocatoriScatto(v); }>(
        "numeroGiocatoriScatto"),
    riga<sign_up_required, [](C& c) { qb(c).sign_up_required(); }>("sign_up_required"),
    riga<login_ok, [](C& c, bool v) { qb(c).login_ok(v); }>("login_ok"),
    riga<nomeUtente,
         [](C& c, const std::string& nome) {
             // The name goes into the identity first and is saved only after c.nomeUtente returns.
             // In Comunicazione that call stops when there is no match screen controller; the name
             // is then set, but salva and the screen change below do not run. dati_online itself
             // may be null, and then only its two steps are skipped.
             if (auto* d = c.collegamenti.dati_online.load()) d->set_nome_utente(nome);
             c.nomeUtente(nome);
             if (auto* d = c.collegamenti.dati_online.load()) d->salva();
             // questo is needed only when multiplayer() is false, because the test stops at the
             // first true side; on the multiplayer screen a null questo does not end the handling.
             if (qb(c).multiplayer() ||
                 richiedi(c.collegamenti.questo.load(), "no live ParametriComunicazione")
                     .sceltaBase()) {
                 qb(c).apri_scelta_partita();
             }
         }>("nomeUtente"),
    riga<inizia_partita_richiesta, [](C& c) { qb(c).inizia_partita_richiesta(); }>(
        "inizia_partita_richiesta"),
    riga<end_partita, [](C& c) { qb(c).end_partita(); }>("end_partita"),
    riga<giocatore_abbandona, [](C& c, const std::string& a) { qb(c).giocatore_abbandona(a); }>(
        "giocatore_abbandona"),
    riga<codice_invito_ok, [](C& c, const std::string& v) { qb(c).codice_invito_ok(v); }>(
        "codice_invito_ok"),
    riga<msg, [](C& c, const std::string& m) { qb(c).msg(m); }>("msg"),
};

}  // namespace

std::span<const Instradamento<ComunicazioneBase>> ComunicazioneBase::tabella_gruppo1() {
    return kGruppo1;
}

// Looks only at the second byte, so the caller must have checked that the first is 1: a command
// 2,13 passed here would run login_ok. The size test makes cmd[1] valid and drops longer commands.
// An unknown code returns quietly, while exceptions from decoding or from a handler go on to the
// caller, where Comunicazione::analizza catches them.
void ComunicazioneBase::AnalizzaBase(const Bytes& cmd, const Parametri& parametri) {
    if (cmd.size() != 2) return;
    for (const auto& r : kGruppo1) {
        if (r.codice == cmd[1]) {
            r.gestisci(*this, parametri);
            return;
        }
    }
}

}  // namespace pig::protocol
