#include "match_screen/utili.hpp"

#include "texts/leggi_testi.hpp"

std::string Utili::StatoVittoria2Stringa(Stato_Vittoria v) {
    switch (v) {
        case Stato_Vittoria::vinto:
            return LeggiTesti::leggiRiga("Fine_Partita", 0);
        case Stato_Vittoria::perso:
            return LeggiTesti::leggiRiga("Fine_Partita", 1);
        case Stato_Vittoria::pareggiato:
            return LeggiTesti::leggiRiga("Fine_Partita", 2);
        case Stato_Vittoria::vinto_per_Abbandono:
            return LeggiTesti::leggiRiga("Fine_Partita", 3);
        case Stato_Vittoria::none:
        case Stato_Vittoria::perso_per_Abbandono:
            break;
    }
    return {};
}
