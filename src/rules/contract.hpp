// The participant contract of a Pig match: the events every participant is told, the command
// handle it acts through, and the records that travel with them. Offline the match engine drives
// it; online the match commands decode the server's messages into the same calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A contestant's outcome (wire value on the server's outcome message, so the numbers are fixed).
enum class Stato_Vittoria : std::uint8_t {
    none = 0,
    vinto = 1,
    perso = 2,
    pareggiato = 3,
    vinto_per_Abbandono = 4,
    perso_per_Abbandono = 5,
};

namespace Pig {

class PartitaPig;

// Last action of a contestant.
enum class Azione : std::uint8_t { None = 0, Tiene = 1, Perde = 2, Tira = 3 };

// Why a contestant left.
enum class motivo_rimozione : std::uint8_t { none = 0, rimosso_per_Abbandono = 1 };

// One contestant's line in a ranking.
struct Punti_Giocatore {
    std::uint8_t turno = 0;
    std::string nome;
    std::uint8_t punti = 0;
    bool abbandonato = false;
    std::uint8_t posizione = 0;

    Punti_Giocatore() = default;
    Punti_Giocatore(std::uint8_t turno, std::string nome, std::uint8_t punti, bool abbandonato,
                    std::uint8_t posizione)
        : turno(turno),
          nome(std::move(nome)),
          punti(punti),
          abbandonato(abbandonato),
          posizione(posizione) {}

    // "1°Anna 57pt": the ranking's debug log line.
    std::string ToString() const;

    // Sort comparison: positive when b has more points, so sorting by it puts the best first.
    static int min(const Punti_Giocatore& a, const Punti_Giocatore& b) {
        return static_cast<int>(b.punti) - static_cast<int>(a.punti);
    }

    bool operator==(const Punti_Giocatore&) const = default;
};

using Classifica = std::vector<Punti_Giocatore>;

// Best first, equal points in the order given, then positions from 1. A stable insertion sort:
// a match has a few contestants, and std::stable_sort would take a buffer from the heap for
// every ranking.
inline void ordina_classifica(Classifica& ranking) {
    for (std::size_t i = 1; i < ranking.size(); ++i) {
        for (std::size_t j = i; j > 0 && Punti_Giocatore::min(ranking[j - 1], ranking[j]) > 0; --j)
            std::swap(ranking[j - 1], ranking[j]);
    }
    for (std::size_t i = 0; i < ranking.size(); ++i)
        ranking[i].posizione = static_cast<std::uint8_t>(i + 1);
}

// The command handle a participant receives on admission. Commands that are not allowed at that
// moment are ignored without any event.
class IGiocatorePigCmd {
  public:
    virtual ~IGiocatorePigCmd() = default;
    virtual void roll() = 0;
    virtual void hold() = 0;
};

// What every participant implements. Seats (`tur`, `turno`) are 0-based in registration order.
// `partita` is absent (null) online. Handles and matches passed in are not owned by the receiver.
class IGiocatorePig {
  public:
    virtual ~IGiocatorePig() = default;
    virtual void valore_dado(std::uint8_t valore_dado, std::uint8_t tur) = 0;
    virtual void valore_mano(std::uint8_t valore_mano, std::uint8_t tur) = 0;
    virtual void valore_totale(std::uint8_t valore_totale, std::uint8_t tur) = 0;
    virtual void valore_azione(Azione azione, std::uint8_t tur) = 0;
    virtual void valore_rotolo_dado(const std::vector<std::uint8_t>& valori, std::uint8_t tur) = 0;
    virtual void risultato(Stato_Vittoria v, const Classifica& punti) = 0;
    virtual void rimosso(motivo_rimozione motivo, const std::string& nome, std::uint8_t turno) = 0;
    virtual void turno(std::uint8_t turno, bool inizio_turno) = 0;
    virtual void inizia_partita(IGiocatorePigCmd* giocatorePig, PartitaPig* partita) = 0;
    virtual void fine_partita() = 0;
    virtual void lista_giocatori(const Classifica& punti_giocatore, std::uint8_t turno) = 0;
    virtual void supero() = 0;
};

// The local human of an online match; the session tells it the user name the server knows.
class IGiocatorePigMulti {
  public:
    virtual ~IGiocatorePigMulti() = default;
    virtual void setta_nome_utente(const std::string& nome) = 0;
};

}  // namespace Pig
