#include "texts/class_state.hpp"

#include "texts/leggi_testi.hpp"
#include "texts/nome_utente.hpp"
#include "texts/opzioni.hpp"

namespace pig::texts {

void reset_class_state() {
    LeggiTesti::reset();
    Opzioni::reset();
    UserNameSource::reset();
}

}  // namespace pig::texts
