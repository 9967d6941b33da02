// Switching between the app's main scenes, by the indices the game gives them, and quitting.
// Every operation requests the switch from the live engine; it takes effect after the current
// frame, and the last request of a frame decides. Bound to menu buttons and to the frontend's
// back key.
#pragma once

namespace pig::app {

// Scene indices.
namespace scena {
inline constexpr int avvio = 0;        // start: restores the options, goes on to the first screen
inline constexpr int accesso = 1;      // sign-in (with the online screens)
inline constexpr int prima = 2;        // the first screen, with the menu
inline constexpr int mono = 3;         // the single-player match
inline constexpr int multi = 4;        // the multiplayer screen
inline constexpr int condividi = 5;    // sharing
inline constexpr int opzioni = 6;      // options
inline constexpr int lista_amici = 7;  // friends
inline constexpr int partita = 8;      // the online match
}  // namespace scena

class Navigation {
  public:
    // Scene 2, the first screen.
    static void vaiAPrima();
    // Scene 3, the single-player match.
    static void mono();
    // Scene 6, the options.
    static void VaiAOpzioni();
    static void opzioni() { VaiAOpzioni(); }

    // Asks the frontend to end the app after the current frame.
    static void quit() { quit_requested_ = true; }
    static bool quit_requested() { return quit_requested_; }
    // The back key: from the first screen (or the start) it quits, from any other scene it goes
    // to the first screen.
    static void back();

    // Clean class-wide state (tests, a new run).
    static void reset() { quit_requested_ = false; }

  private:
    static inline bool quit_requested_ = false;
};

}  // namespace pig::app
