/*
 * Maps the outcome of a match to its text in the current language through a switch, one text line
 * for each outcome that has one.
 */
#include "match_screen/utili.hpp"

#include "texts/leggi_testi.hpp"

std::string Utili::StatoVittoria2Stringa(Stato_Vittoria v) {
    switch (v) {
        case Stato_Vittoria::vinto:
            return LeggiTesti::leggiRiga(pig::texts::lines::outcome_won);
        case Stato_Vittoria::perso:
            return LeggiTesti::leggiRiga(pig::texts::lines::outcome_lost);
        case Stato_Vittoria::pareggiato:
            return LeggiTesti::leggiRiga(pig::texts::lines::outcome_draw);
        case Stato_Vittoria::vinto_per_Abbandono:
            return LeggiTesti::leggiRiga(pig::texts::lines::outcome_won_by_abandon);
        // Named instead of left to a default, so that a compiler can warn about an outcome without
        // a case.
        case Stato_Vittoria::none:
        case Stato_Vittoria::perso_per_Abbandono:
            break;
    }
    return {};
}
