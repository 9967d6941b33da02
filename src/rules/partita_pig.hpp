// The offline match engine: one game of Pig among participants that implement IGiocatorePig.
//
// Ownership: a PartitaPig owns its GiocatorePig contestants; each contestant refers to its
// participant, which the creator owns and keeps alive as long as the match. No timers and no
// threads: every operation delivers all the events it causes, nested commands included, before
// it returns. Participants must not destroy the match from inside an event.
//
// Creator's calling order: make the PartitaPig; make each GiocatorePig (its participant receives
// inizia_partita now); hand each to iscrizione in seat order; call inizia_partita on the match.
//
// Sections: PartitaPig (class-wide generators, registration, the match steps, broadcasts),
// GiocatorePig (commands, forwarders).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rules/contract.hpp"
#include "rules/random.hpp"

namespace Pig {

class GiocatorePig;

class PartitaPig {
  public:
    // A contestant whose running total reaches this with a hold wins.
    static constexpr std::uint8_t punti_vittoria = 100;
    // The die's faces are 1 to facce_dado.
    static constexpr std::uint8_t facce_dado = 6;

    explicit PartitaPig(bool valida_per_torneo = false);
    ~PartitaPig();
    PartitaPig(const PartitaPig&) = delete;
    PartitaPig& operator=(const PartitaPig&) = delete;

    // Class-wide generator shared by every match (dice), the computer players and the die view.
    // Seeded from the strong random source unless seed() was called.
    // Inline: it is asked for every draw.
    static Random& rand() {
        static Random r = Random::from_random_device();
        return r;
    }
    // Replays from a seed: reseeds `rand` and the source of the first-seat generators. Also the
    // way tests start from clean class-wide state.
    static void seed(std::uint64_t s);
    // Back to the default: both seeded from the strong random source.
    static void seed_from_random_device();

    // Test hook: forced draws instead of the generators. `die` gives the value of each roll
    // (1 to 6); `first_seat` gets the number of contestants and gives the seat that moves first.
    struct DrawOverride {
        std::function<std::uint8_t()> die;
        std::function<std::uint8_t(std::uint8_t)> first_seat;
    };
    void set_draw_override(DrawOverride o) { override_ = std::move(o); }
    // This match draws its dice, spin faces and first seat from `r`, which must outlive it,
    // instead of the class-wide generators: a server plays matches on several threads at once.
    void use_generator(Random& r) { own_ = &r; }

    // Registers a contestant (made for this match); its seat is the number registered before.
    GiocatorePig& iscrizione(std::unique_ptr<GiocatorePig> g);
    void inizia_partita();
    void abbandona(GiocatorePig& gioc);
    std::int32_t max_punti_giocatori() const;
    // The argument has no effect; kept for callers that name the winner.
    Classifica get_punti(std::optional<std::uint8_t> turno_vincitore = std::nullopt) const;

    // Seat on move; the last registered while registering; the number of contestants once over.
    std::uint8_t turno_corrente() const { return turno; }
    std::optional<std::int32_t> giocatore_in_alto() const { return giocatoreInAlto; }
    bool finita() const { return over_; }
    const std::vector<std::unique_ptr<GiocatorePig>>& contendenti() const { return giocatori; }

  private:
    friend class GiocatorePig;

    void hold();
    void turno_gioc(std::uint8_t t);
    void turno_gioc_roll(std::uint8_t t);
    void vince(std::uint8_t t);
    void esci();
    void supero();
    void setta_azione(Azione azione, const GiocatorePig& giocatore);
    void setta_dado(const GiocatorePig& giocatore);
    void setta_mano(const GiocatorePig& giocatore);
    void setta_totale(const GiocatorePig& giocatore);
    void setta_rotolo_dado(const std::vector<std::uint8_t>& valori, const GiocatorePig& giocatore);
    [[gnu::noinline]] void setta_rotolo_dado_nested(std::uint8_t f0, std::uint8_t f1,
                                                    const GiocatorePig& giocatore);

    std::uint8_t draw_die(Random& r);
    std::uint8_t draw_first_seat();

    std::vector<std::unique_ptr<GiocatorePig>> giocatori;
    std::uint8_t turno = 0;
    std::optional<std::int32_t> giocatoreInAlto;
    bool over_ = false;
    DrawOverride override_;
    Random* own_ = nullptr;  // set by use_generator
    // The spin faces of the roll being told (two), reused from roll to roll.
    std::vector<std::uint8_t> faces_;
    bool faces_busy_ = false;
};

class GiocatorePig : public IGiocatorePigCmd {
  public:
    // Calls gioc.inizia_partita(this, &partita); does not register itself.
    GiocatorePig(IGiocatorePig& gioc, std::int32_t id_player, bool valida_per_torneo,
                 std::string nome, std::uint8_t turno, PartitaPig& partita);
    GiocatorePig(const GiocatorePig&) = delete;
    GiocatorePig& operator=(const GiocatorePig&) = delete;

    void roll() override;
    void hold() override;

    // Forwarders to the participant, arguments unchanged.
    void valore_dado(std::uint8_t v, std::uint8_t tur) { iPig.valore_dado(v, tur); }
    void valore_mano(std::uint8_t v, std::uint8_t tur) { iPig.valore_mano(v, tur); }
    void valore_totale(std::uint8_t v, std::uint8_t tur) { iPig.valore_totale(v, tur); }
    void valore_azione(Azione a, std::uint8_t tur) { iPig.valore_azione(a, tur); }
    void valore_rotolo_dado(const std::vector<std::uint8_t>& valori, std::uint8_t tur) {
        iPig.valore_rotolo_dado(valori, tur);
    }
    void rimosso(motivo_rimozione motivo, const std::string& nome, std::uint8_t tur) {
        iPig.rimosso(motivo, nome, tur);
    }
    void supero() { iPig.supero(); }
    void risultato(Stato_Vittoria v, const Classifica& punti) { ge.risultato(v, punti); }
    // Forwards, then takes the given seat as its own.
    void lista_giocatori(const Classifica& punti_giocatore, std::uint8_t tur);

    std::int32_t max_punti_giocatori() const { return partita.max_punti_giocatori(); }

    PartitaPig& partita;
    std::string nome_giocatore;
    IGiocatorePig& ge;
    bool valida_per_torneo;
    std::int32_t id_gioco_partita = 0;
    bool abbandonato = false;
    bool turno_tuo = false;
    std::uint8_t turno;
    std::uint8_t punti_totali = 0;
    std::uint8_t punti_dado = 0;
    std::uint8_t punti_mano = 0;
    std::int32_t id_player;
    IGiocatorePig& iPig;
};

// Inline: the computer players ask at every turn.
inline std::int32_t PartitaPig::max_punti_giocatori() const {
    std::int32_t best = 0;
    for (const auto& g : giocatori)
        if (g->punti_totali > best) best = g->punti_totali;
    return best;
}

}  // namespace Pig
