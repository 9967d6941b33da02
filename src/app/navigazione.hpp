// The app's scene switching, bound to menu buttons and to the frontend's back key. The switches
// themselves are those of the account library (account/navigazione.hpp): requested from the live
// engine, taking effect after the current frame, the last request of a frame deciding. Quitting
// belongs to the app.
#pragma once

#include "account/navigazione.hpp"
#include "account/scene.hpp"

namespace pig::app {

// Scene indices.
namespace scena = pig::account::scena;

class Navigation {
  public:
    // Scene 2, the first screen.
    static void vaiAPrima() { pig::account::Navigazione::vaiAPrima(); }
    // Scene 3, the single-player match.
    static void mono() { pig::account::Navigazione::mono(); }
    // Scene 6, the options.
    static void VaiAOpzioni() { pig::account::Navigazione::VaiAOpzioni(); }
    static void opzioni() { VaiAOpzioni(); }
    // Scene 1, the start of the online path (guest or offline).
    static void accesso() { pig::account::Navigazione::vai(scena::accesso); }
    // Scene 4, the multiplayer screen, on its main view.
    static void multi() { pig::account::Navigazione::multi(); }
    // Scene 7, the friends list.
    static void vaiAListaAmici() { pig::account::Navigazione::vaiAListaAmici(); }
    // The menu's Multiplayer: the multiplayer screen for a player signed in or playing as a
    // guest, else the start of the online path.
    static void multiplayer();

    // Asks the frontend to end the app after the current frame.
    static void quit() { quit_requested_ = true; }
    static bool quit_requested() { return quit_requested_; }
    // The menu's Quit: asks first (app/domanda.hpp), Yes quits.
    static void esci();
    // The back key. With a question shown it answers No. From the first screen (or the start)
    // it quits; from a match screen it asks first whether to leave the match, which then goes
    // to the first screen; from any other scene it goes to the first screen.
    static void back();

    // Clean class-wide state (tests, a new run).
    static void reset() { quit_requested_ = false; }

  private:
    static inline bool quit_requested_ = false;
};

}  // namespace pig::app
