// The match screen controller: the local human's participant in a match, offline or online.
//
// It records every match event in its per-contestant view records and appends the screen
// actions that show it to the global action list, so sounds, dice, panel refreshes, waits for a
// tap and the unlocking of the buttons come out one at a time, in the order the events arrived.
// The roll and hold buttons send through the command handle of the current match.
//
// Offline (no online session configured) it owns the match and the computer opponent, and
// starts a new match after each result. Online the session controller's match commands call the
// same operations and hand it a command handle.
//
// Ownership: the records and, offline, the match and the computer player are owned here; the
// screen objects, widgets, sounds and the template are the screen's, referred to by handles.
// The command handle is owned by the match (offline) or by the protocol (online).
//
// Sections: participant events, the other events of the online commands, screen operations,
// lifecycle.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_pig_base.hpp"
#include "engine/audio.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "match_screen/concorrente.hpp"
#include "match_screen/dice.hpp"
#include "match_screen/online_session.hpp"
#include "rules/contract.hpp"
#include "rules/partita_pig.hpp"
#include "texts/righe.hpp"

class GiocatoreMain : public pig::engine::Behaviour,
                      public Pig::IGiocatorePig,
                      public Pig::IGiocatorePigMulti {
  public:
    std::int32_t a = 0;
    Pig::IGiocatorePigCmd* giocatore_pig = nullptr;
    std::int32_t numero_turno = 0;
    pig::engine::Handle<Dice> dado;
    std::map<std::int32_t, DatoGiocatore> giocatori;
    std::vector<std::int32_t> rotolo_dadi;
    bool tasti_bloccati = false;
    // The online session controller: a behaviour that implements OnlineSession; empty offline.
    pig::engine::Handle<pig::engine::Behaviour> parametriComunicazione;
    bool multiplayer = false;
    std::string nome_utente;
    pig::engine::Handle<pig::engine::GameObject> cartellone;
    pig::engine::Handle<pig::engine::GameObject> tuo_turno;
    static inline Pig::GiocatorePig* giocatore = nullptr;  // not used
    static inline pig::engine::Handle<GiocatoreMain> questo;
    // Where the next contestant panel goes: below the score panel's headings at first.
    static constexpr float concorrente_posizione_iniziale = -100;
    float concorrente_posizione = concorrente_posizione_iniziale;
    pig::engine::Template concorrente_modello;
    pig::engine::Handle<pig::engine::GameObject> punteggi;
    std::int32_t mio_turno = 0;
    pig::engine::Handle<pig::engine::AudioSource> tiene, lancia, vince, perde, clackson, din;
    pig::engine::Handle<pig::engine::RichLabel> ultimaAzione;
    bool visualizza_turno_tuo = true;  // not used
    pig::engine::Handle<pig::engine::Label> nome_utente_text;
    pig::engine::Handle<pig::engine::GameObject> turno_tuo_go;  // not used

    // The roll and hold buttons: pressing them calls roll() and hold(); they are shown not
    // interactable while the buttons are locked.
    pig::engine::Handle<pig::engine::Button> pulsante_roll;
    pig::engine::Handle<pig::engine::Button> pulsante_hold;

    // Called with each new offline match before it starts (tests force its draws here).
    std::function<void(Pig::PartitaPig&)> prepara_partita;

    // --- participant events (IGiocatorePig, IGiocatorePigMulti)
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

    // --- the events that the online match commands send one by one
    void giocatore_f(const std::string& nome, std::uint8_t turno);
    void tuo_turno_di_gioco(std::uint8_t turno);
    void valore_rotolo_dado1(std::uint8_t valore_dado, std::uint8_t turno);
    void punti_giocatore_finale(const std::string& nome, std::uint8_t turno, std::uint8_t punti,
                                bool abbandonata, std::uint8_t posizione);
    void risultato1(Stato_Vittoria v);

    // --- screen operations
    void roll();
    void hold();
    void ricomincia_partita();
    void start_partita_mono();
    void sblocca_pulsanti() { blocca(false); }

    // The online session controller, or null offline.
    pig::match_screen::OnlineSession* sessione() const;
    // The computer opponent of the current offline match: AiPigNew or Expert, as the stored
    // difficulty was when the match began (null online and before the first).
    Pig::AiPigBase* avversario() const { return ai_.get(); }
    // The current offline match (null online and before the first).
    Pig::PartitaPig* partita() const { return partita_.get(); }
    const std::vector<std::int32_t>& ordine_giocatori() const { return ordine_; }

    static void reset() {
        questo.reset();
        giocatore = nullptr;
    }

  protected:
    void start() override;
    void on_destroy() override;

  private:
    DatoGiocatore& record(std::uint8_t turno);
    void blocca(bool b);
    void suono(const pig::engine::Handle<pig::engine::AudioSource>& s, bool aspetta);
    // Writes a line of the texts into ultimaAzione at once; a failed lookup is logged and
    // leaves the line as it was.
    void scrivi_ultima_azione(pig::texts::TextLine riga);

    friend class CreaGiocatore;
    void aggiungi_record(std::int32_t turno, DatoGiocatore dato);

    std::vector<std::int32_t> ordine_;
    // The last-action line says a new match begins, until the turn of that match's first
    // contestant is over.
    bool annuncio_nuova_partita_ = false;
    std::optional<std::uint8_t> primo_turno_;
    // Offline: the match owns its contestants, which refer to the computer player; the match is
    // dropped before the player.
    std::unique_ptr<Pig::AiPigBase> ai_;
    std::unique_ptr<Pig::PartitaPig> partita_;
    std::uint64_t token_roll_ = 0;
    std::uint64_t token_hold_ = 0;
};
