// The Pig game's session controller: the server's address, the link between the protocol object
// and the match screen, and the opening, start and restart of the choice of an online match.
//
// The match screen controller (`giocatore_main`) does not know the protocol: this controller
// hands the protocol a relay that forwards to it while it lives (session/relays.hpp).
//
// A scene configures it before its first frame: `indirizzo` and `porta` of the server, the flags
// (`multiplayer_`, `sceltaBase_`, `scenaLogin`, ...), the panels and windows of the base class,
// and on the match screen `giocatore_main`, whose own `parametriComunicazione` is this object.
// At exit the frontend calls pig::session::chiudi_all_uscita() (session/uscita.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "match_screen/giocatore_main.hpp"
#include "protocol/catalogue.hpp"
#include "session/parametri_comunicazione_base.hpp"

class ParametriComunicazione : public ParametriComunicazioneBase {
  public:
    static inline pig::engine::Handle<ParametriComunicazione> questo;
    static constexpr std::uint64_t GiocoNumero = pig::protocol::GiocoNumero;

    // --- configured
    // The match screen controller (`giocatore`; that name is the protocol's accessor).
    pig::engine::Handle<GiocatoreMain> giocatore_main;
    std::string indirizzo = "127.0.0.1";
    std::int32_t porta = 0;

    void apri_scelta_partita() override;
    // The match screen's controller (not the sign-in screen's, which opens no match).
    bool sulla_partita() const override { return giocatore_main.get() != nullptr && !scenaLogin; }
    void start_partita();
    void ricomincia_partita();
    void AbbandonaInvita();
    void roll();
    void hold();
    void abbandona(Pig::GiocatorePig*) {}
    void iscrizione(Pig::GiocatorePig*) {}

    // Passed on to the match screen controller; each fails while there is none.
    void turno(std::uint8_t t, bool inizio);
    void valore_dado(std::uint8_t v, std::uint8_t t);
    void valore_rotolo_dado(std::uint8_t v, std::uint8_t t);
    void valore_mano(std::uint8_t v, std::uint8_t t);
    void valore_totale(std::uint8_t v, std::uint8_t t);
    void valore_azione(Pig::Azione a, std::uint8_t t);
    void punti_giocatore_finale(const std::string& nome, std::uint8_t t, std::uint8_t punti,
                                bool abbandonata, std::uint8_t posizione);
    void giocatore_f(const std::string& nome, std::uint8_t t);
    void tuo_turno_di_gioco(std::uint8_t t);
    void rimosso(Pig::motivo_rimozione m, const std::string& nome, std::uint8_t t);
    void risultato(Stato_Vittoria v);

    // The configured match screen as the protocol sees it; null when none is configured or it
    // is gone.
    pig::protocol::IGiocatoreMain* giocatore() override;

  protected:
    void start() override;

  private:
    GiocatoreMain& schermo();
    pig::session::RelayGiocatore relay_giocatore_;
};
