// A participant that writes every event it receives as a short text, for tests of the order of
// events, and can react to an event with a command (to test nested delivery).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rules/contract.hpp"

namespace pig::test {

// Gives the text that valore_azione puts into the log.
inline const char* name_of(Pig::Azione a) {
    switch (a) {
        case Pig::Azione::None:
            return "None";
        case Pig::Azione::Tiene:
            return "Tiene";
        case Pig::Azione::Perde:
            return "Perde";
        case Pig::Azione::Tira:
            return "Tira";
    }
    // The switch has no default, so a compiler can warn about an enumerator without a case; a
    // value that matches none ends up here.
    return "?";
}

inline const char* name_of(Stato_Vittoria v) {
    switch (v) {
        case Stato_Vittoria::vinto:
            return "vinto";
        case Stato_Vittoria::perso:
            return "perso";
        case Stato_Vittoria::vinto_per_Abbandono:
            return "vinto_per_Abbandono";
        // The remaining outcomes share one text, so "ris(altro)" in a log does not tell them
        // apart.
        default:
            return "altro";
    }
}

class Recorder : public Pig::IGiocatorePig {
  public:
    std::vector<std::string> log;
    std::vector<std::vector<std::uint8_t>> faces;  // every valore_rotolo_dado payload
    std::vector<std::uint8_t> dice;                // every valore_dado value, any seat
    Pig::Classifica last_ranking;
    // Set by inizia_partita and null again from fine_partita on, so a reaction can send commands
    // through it just between the two.
    Pig::IGiocatorePigCmd* cmd = nullptr;
    // Not owned, and unlike cmd it keeps its value after fine_partita.
    Pig::PartitaPig* partita = nullptr;
    // Called after an event is written down, with its text.
    std::function<void(Recorder&, const std::string&)> react;

    void valore_dado(std::uint8_t d, std::uint8_t t) override {
        dice.push_back(d);
        put(fmt::format("dado({},{})", d, t));
    }
    void valore_mano(std::uint8_t v, std::uint8_t t) override {
        put(fmt::format("mano({},{})", v, t));
    }
    void valore_totale(std::uint8_t v, std::uint8_t t) override {
        put(fmt::format("tot({},{})", v, t));
    }
    void valore_azione(Pig::Azione a, std::uint8_t t) override {
        put(fmt::format("az({},{})", name_of(a), t));
    }
    void valore_rotolo_dado(const std::vector<std::uint8_t>& v, std::uint8_t t) override {
        // The text below carries just the seat, so a test that needs the faces reads them here.
        faces.push_back(v);
        put(fmt::format("rot({})", t));
    }
    void risultato(Stato_Vittoria v, const Pig::Classifica& punti) override {
        // Stored before put, so react already finds the new ranking.
        last_ranking = punti;
        put(fmt::format("ris({})", name_of(v)));
    }
    // The reason is left out of the text: removals that differ in nothing else read the same.
    void rimosso(Pig::motivo_rimozione, const std::string& nome, std::uint8_t t) override {
        put(fmt::format("rim({},{})", nome, t));
    }
    void turno(std::uint8_t t, bool inizio) override {
        put(fmt::format("turno({},{})", t, inizio ? 1 : 0));
    }
    void inizia_partita(Pig::IGiocatorePigCmd* c, Pig::PartitaPig* p) override {
        cmd = c;
        partita = p;
        put("inizia");
    }
    void fine_partita() override {
        // Cleared before put, so a reaction to "fine" finds no command interface.
        cmd = nullptr;
        put("fine");
    }
    void lista_giocatori(const Pig::Classifica& punti, std::uint8_t t) override {
        last_ranking = punti;
        put(fmt::format("lista({})", t));
    }
    void supero() override { put("supero"); }

  private:
    // Logs first and reacts second, so events caused by the reaction land after the one that
    // caused them. The reaction may re-enter this method and make log reallocate; e is a copy of
    // its own and stays valid for the outer call.
    void put(std::string e) {
        log.push_back(e);
        if (react) react(*this, e);
    }
};

}  // namespace pig::test
