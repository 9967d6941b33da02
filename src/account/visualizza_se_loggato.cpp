/*
 * Applies the configured visibility once in awake; a handle that yields no object is skipped.
 */
#include "account/visualizza_se_loggato.hpp"

#include "account/dati_online.hpp"

void VisualizzaSeLoggato::awake() {
    const bool valore = soloSeNonGuest ? DatiOnline::loggato() : DatiOnline::loggatoEGuest();
    if (pig::engine::GameObject* o = oggetto.get()) o->set_active(valore != invertito);
}
