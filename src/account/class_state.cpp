/*
 * Resets the identity store and the navigation, then installs the user-name reader again.
 */
#include "account/class_state.hpp"

#include "account/dati_online.hpp"
#include "account/navigazione.hpp"

namespace pig::account {

void reset_class_state() {
    DatiOnline::reset_class_state();
    Navigazione::reset_class_state();
    DatiOnline::installa_lettore_nome();
}

}  // namespace pig::account
