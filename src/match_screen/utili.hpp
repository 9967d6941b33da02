// Class-wide helpers of the match screen.
#pragma once

#include <string>

#include "rules/contract.hpp"

class Utili {
  public:
    // The outcome text: a line of "Fine_Partita" for won, lost, draw and won by abandon; empty,
    // without a lookup, for none and lost by abandon. Fails as the text lookup fails.
    static std::string StatoVittoria2Stringa(Stato_Vittoria v);
};
