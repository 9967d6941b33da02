/*
 * Resets the class-wide state of the three sign-in screen classes, then CompletamentiPrincipali
 * and ServiziAccesso. The identity store has its own reset in reset_class_state().
 */
#include "account/login_class_state.hpp"

#include "account/login_schermata.hpp"
#include "account/login_schermata_base.hpp"
#include "account/login_schermata_elimina.hpp"
#include "account/servizi_accesso.hpp"

namespace pig::account {

void reset_login_class_state() {
    LoginSchermataBase::reset_class_state();
    LoginSchermata::reset_class_state();
    LoginSchermataElimina::reset_class_state();
    CompletamentiPrincipali::reset();
    ServiziAccesso::reset();
}

}  // namespace pig::account
