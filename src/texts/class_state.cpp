/*
 * Runs the reset of each class in turn; LeggiTesti's also drops the cached section texts.
 */
#include "texts/class_state.hpp"

#include "texts/leggi_testi.hpp"
#include "texts/nome_utente.hpp"
#include "texts/opzioni.hpp"
#include "texts/risorse_mancanti.hpp"

namespace pig::texts {

void reset_class_state() {
    LeggiTesti::reset();
    Opzioni::reset();
    UserNameSource::reset();
    RisorseMancanti::reset();
}

}  // namespace pig::texts
