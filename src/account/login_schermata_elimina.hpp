// The account deletion screen: the player confirms, proves the account once more with Google or
// Apple (the flows of FlussiAccesso on this screen's own class-wide state), and with the fresh
// identity token the client signs in to the server, asks it to delete the account and signs
// out everywhere.
//
// Views: normal (finestraNormale) -> confirmation (the session controller's window) -> sign-in
// (finestraLogin). Only a successful provider flow starts the deletion routine.
#pragma once

#include <cstdint>
#include <string>

#include "account/login_schermata_base.hpp"
#include "engine/routine.hpp"

namespace pig::account {

class LoginSchermataElimina : public FlussiAccesso {
  public:
    engine::Handle<engine::GameObject> finestraLogin;    // configured
    engine::Handle<engine::GameObject> finestraNormale;  // configured, may be empty
    std::int32_t id = 0;                                 // configured; 0: no push channel
    LoginNo loginNo;

    static inline StatoAccesso classe;  // separate from the sign-in screen's
    // How long the deletion waits for its requests to be written before it signs out.
    static constexpr double kAttesaScrittura = 3.0;

    void EliminaClick();
    void EliminaOk();
    void EliminaAnnulla();
    // The deletion routine, started on this object with the identity token.
    engine::Routine login(std::string ext_id);
    void login_no();
    void attenderelogin();
    void login_test(const std::string& id);
    void testOk(const std::string& id) { login_test(id); }
    void log_out() { OnSignOut(); }

    static void reset_class_state() { classe = {}; }

  protected:
    void start() override;
    // Our Apple plug-in delivers its callbacks from Update(), so this screen drives it too.
    void update() override {
        if (appleAuthManager) appleAuthManager->Update();
    }
    StatoAccesso& stato() override { return classe; }
    void inizio_flusso() override { attenderelogin(); }
    void token_pronto(const std::string& token) override;
    void flusso_fallito() override {
        if (loginNo) loginNo();
    }
};

}  // namespace pig::account
