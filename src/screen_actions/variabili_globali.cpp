/*
 * Publishes the current globals object through questo and questoBase, creates its interruption
 * registry, and resets the login state.
 */
#include "screen_actions/variabili_globali.hpp"

void VariabiliGlobaliBase::reset() {
    questoBase.reset();
    loggato = loggato_con::none;
    idLogin.clear();
    tipo_login = 0;
}

void VariabiliGlobali::reset() {
    questo.reset();
    VariabiliGlobaliBase::reset();
}

void VariabiliGlobali::crea() {
    questo = this;
    interrompi = std::make_unique<InterrompiAzioni>();
    questoBase = this;
}
