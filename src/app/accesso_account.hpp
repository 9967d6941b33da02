// Account sign-in on the screens: the provider buttons (shown only for the services installed
// and configured), the line that shows the authorization address while a desktop sign-in waits
// for the browser, with its cancel button (Escape cancels too), and the message of a failed
// sign-in.
//
//   Google, Apple, Test   buttons "Accesso" 0, 1, 2 -> the flows of the given screen
//   Messaggio/AttesaBrowser  AttesaAccesso: Indirizzo label ("Accesso" 3 and the address),
//                         Annulla button ("Accesso" 4), hidden while nothing waits
#pragma once

#include "account/login_schermata_base.hpp"
#include "engine/engine.hpp"
#include "engine/widgets.hpp"

class ParametriComunicazioneBase;

namespace pig::app {

// Shows the waiting flow's address and cancels it: on its button, on Escape, and when the
// screen goes (a flow nobody waits for must not hold its loopback port until the time-out).
class AttesaAccesso : public engine::Behaviour {
  public:
    engine::Handle<engine::Label> indirizzo;
    engine::Handle<engine::GameObject> annulla;

  protected:
    void update() override;
    void on_destroy() override;

  private:
    std::string mostrato_;
    bool fuoco_su_annulla_ = false;
};

// After the screen's own handlers are set (it is added after them): a failed or cancelled
// sign-in also tells the player, through the session controller's message.
class AvvisoAccessoFallito : public engine::Behaviour {
  public:
    engine::Handle<engine::Behaviour> flussi;  // a LoginSchermataBase or LoginSchermataElimina

  protected:
    void start() override;
};

// The provider buttons under `parent`, one row each from `y`; they run `flussi`'s flows.
// Returns the first one shown, or null when no provider is available.
engine::Button* pulsanti_accesso(engine::GameObject& parent, float x, float y,
                                 engine::Handle<engine::Behaviour> flussi);

// The desktop's sign-in services, installed the first time a screen needs them.
void assicura_servizi_accesso();

// The sign-in objects of scene 1 beside its session controller: LoginSchermataBase and
// LoginSchermata on "Login", the failure message, and the per-frame completions.
account::LoginSchermataBase& schermata_accesso(engine::Engine& e, engine::Behaviour& sessione);

// The waiting address and its cancel button, on the session controller's message window
// ("Messaggio"), which is the window on top while a sign-in waits.
void attesa_accesso(engine::Engine& e);

}  // namespace pig::app
