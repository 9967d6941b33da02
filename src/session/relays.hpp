// What the protocol object is linked to. It lives as long as the program, the session
// controllers and the match screen only as long as their screen, so the protocol is linked to
// relays that live as long as it does:
//
//  - on the main thread each relay reaches the live controller (or match screen) through a weak
//    handle at every call; when there is none the call fails as a missing object does (the
//    protocol drops that message), except the flags multiplayer() and sceltaBase(), which read
//    false, and login_guest(), which is logged and skipped, as the identity store expects of an
//    absent controller;
//  - the connect thread only raises or lowers the "connecting" flag, through a locked slot that
//    the controller fills when it starts and empties when it goes, so no call from that thread
//    can reach a controller being destroyed.
//
// `condiviso()` holds the relays and the protocol object, the object last so that it (and its
// connect threads, joined in its destructor) goes before the relays it calls.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/object.hpp"
#include "protocol/comunicazione.hpp"

class GiocatoreMain;
class ParametriComunicazioneBase;

namespace pig::session {

// The "connecting" flag of the controller that registered last.
class SlotCartello {
  public:
    void occupa(ParametriComunicazioneBase* p);
    // Empties the slot when it still holds `p`.
    void libera(const ParametriComunicazioneBase* p);
    void alza(bool attivo);
    bool occupato_da(const ParametriComunicazioneBase* p) const;

  private:
    mutable std::mutex m_;
    ParametriComunicazioneBase* p_ = nullptr;
};

// The live session controller as the protocol sees it: `questoBase` (any controller) or
// `questo` (the Pig game's controller).
class RelaySessione : public protocol::IParametriComunicazione {
  public:
    enum class Quale { questoBase, questo };
    RelaySessione(Quale quale, SlotCartello& cartello) : quale_(quale), cartello_(cartello) {}

    bool multiplayer() const override;
    bool sceltaBase() const override;
    bool sulla_partita() const override;
    void connessione_in_corso() override;
    void connessione_effettuata() override;
    void set_cartello_connessione_in_corso_attivo(bool attivo) override;
    void numeroConnessioniAttive(std::int32_t v) override;
    void numeroGiocatoriScatto(std::int32_t v) override;
    void GiocareConOk(std::uint64_t id, bool stato) override;
    void InvitoNonValido(std::uint64_t id, const std::string& dato) override;
    void InvitoValido(std::uint64_t id, const std::string& dato) override;
    void LiberoAmico(std::uint64_t id) override;
    void ListaAmico(std::uint64_t id, const std::string& nome, bool online, std::uint8_t stato,
                    bool libero) override;
    void LoginAmico(std::uint64_t id) override;
    void LogoutAmico(std::uint64_t id) override;
    void login_ok(bool v) override;
    void PutIdPinAuthAuthLink(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                              std::uint64_t link_auth) override;
    void PutNome(const std::string& nome) override;
    void OccupatoAmico(std::uint64_t id) override;
    void sign_up_required() override;
    void VuoiGiocareCon(std::uint64_t id, const std::string& dato,
                        const std::string& connessione) override;
    void NomeGiaScelto() override;
    void inizia_partita_richiesta() override;
    void end_partita() override;
    void giocatore_abbandona(const std::string& avv) override;
    void codice_invito_ok(const std::string& v) override;
    void msg(const std::string& msg_testo) override;
    void apri_scelta_partita() override;
    void login_guest() override;
    protocol::IGiocatoreMain* giocatore() override;

    // The live controller this relay stands for, or null.
    ParametriComunicazioneBase* vivo() const;

  private:
    ParametriComunicazioneBase& richiesto() const;
    Quale quale_;
    SlotCartello& cartello_;
};

// A match screen controller reached through a weak handle: every call fails while it is gone.
class RelayGiocatore : public protocol::IGiocatoreMain {
  public:
    void imposta(GiocatoreMain* g);
    GiocatoreMain* vivo() const;

    void valore_dado(std::uint8_t valore_dado, std::uint8_t turno) override;
    void valore_mano(std::uint8_t valore_mano, std::uint8_t turno) override;
    void valore_totale(std::uint8_t valore_totale, std::uint8_t turno) override;
    void valore_azione(Pig::Azione azione, std::uint8_t turno) override;
    void valore_rotolo_dado(const std::vector<std::uint8_t>& valori, std::uint8_t turno) override;
    void risultato(Stato_Vittoria v, const Pig::Classifica& punti_giocatore) override;
    void rimosso(Pig::motivo_rimozione motivo, const std::string& nome,
                 std::uint8_t turno) override;
    void turno(std::uint8_t turno, bool inizio) override;
    void inizia_partita(Pig::IGiocatorePigCmd* gb, Pig::PartitaPig* partita) override;
    void fine_partita() override;
    void lista_giocatori(const Pig::Classifica& punti_giocatore, std::uint8_t turno) override;
    void supero() override;
    void setta_nome_utente(const std::string& nome) override;
    void valore_rotolo_dado1(std::uint8_t valore_dado, std::uint8_t turno) override;
    void punti_giocatore_finale(const std::string& nome, std::uint8_t turno, std::uint8_t punti,
                                bool abbandonata, std::uint8_t posizione) override;
    void giocatore_f(const std::string& nome, std::uint8_t turno) override;
    void tuo_turno_di_gioco(std::uint8_t turno) override;
    void risultato1(Stato_Vittoria v) override;

  private:
    GiocatoreMain& richiesto() const;
    engine::Handle<GiocatoreMain> g_;
};

// The language of the live options object (or of the last one).
class OpzioniAttive : public protocol::IOpzioni {
  public:
    std::string lingua() const override;
};

struct Condiviso {
    SlotCartello cartello;
    RelaySessione questoBase{RelaySessione::Quale::questoBase, cartello};
    RelaySessione questo{RelaySessione::Quale::questo, cartello};
    RelayGiocatore giocatore;
    OpzioniAttive opzioni;
    // Last: destroyed first.
    std::unique_ptr<protocol::Comunicazione> comunicazione;
};

Condiviso& condiviso();

// Links the protocol object to the relays, the options and the account layer's adapters.
void collega_protocollo(protocol::Comunicazione& c);

}  // namespace pig::session
