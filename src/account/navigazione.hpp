// Switching between the main scenes, and the global sign-out. One operation per destination,
// bound to menu buttons and called by the session controller, the identity store and the
// notification handlers. Every switch is requested from the live engine: it takes effect after
// the current frame, and the last request of a frame decides the scene.
#pragma once

#include <functional>

#include "account/scene.hpp"

namespace pig::account {

class Navigazione {
  public:
    static void vaiAPrima();      // 2, the first screen after sign-in
    static void mono();           // 3, the single-player match
    static void multi();          // 4, the multiplayer screen, on its main view
    static void VaiACondividi();  // 5, sharing
    static void VaiAOpzioni();    // 6, options
    static void opzioni() { VaiAOpzioni(); }
    static void vaiAListaAmici();  // 7, the friends list
    static void vaiAPartita();     // 8, the online match

    // The global sign-out: the sign-in screen's own sign-out (when one has registered), the
    // server's logout request, closing the connection with a sign-out (it connects again), and
    // the identity store's logout, which requests scene 1 last.
    static void logout();

    // Any scene by index (scene.hpp). Logged and skipped when no engine is live.
    static void vai(int scena);

    // The sign-in screen registers its sign-out here while it is live; empty otherwise.
    using Hook = std::function<void()>;
    static void set_sign_in_sign_out(Hook h);

    // Clean class-wide state (tests, a new run).
    static void reset_class_state();
};

}  // namespace pig::account
