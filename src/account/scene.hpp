// The app's main scenes by index. Only the navigation (navigazione.hpp) and the identity store
// switch between them; the app builds a scene under each index.
#pragma once

namespace pig::account::scena {

inline constexpr int avvio = 0;        // start: restores the options, goes on to the first screen
inline constexpr int accesso = 1;      // sign-in (with the online screens); after a sign-out
inline constexpr int prima = 2;        // the first screen, with the menu
inline constexpr int mono = 3;         // the single-player match
inline constexpr int multi = 4;        // the multiplayer screen
inline constexpr int condividi = 5;    // sharing
inline constexpr int opzioni = 6;      // options
inline constexpr int lista_amici = 7;  // friends
inline constexpr int partita = 8;      // the online match

}  // namespace pig::account::scena
