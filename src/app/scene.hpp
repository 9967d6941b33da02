// The app's scenes, registered with the engine by index (see app/navigazione.hpp):
//
//   0 Avvio         restores the options and the identity, then goes on to scene 2
//   1 Accesso       the start of the online path: play as a guest, or offline
//   2 Prima         the first screen: single-player match (preselected), multiplayer, friends,
//                   options, quit
//   3 GiocoSingolo  the single-player match
//   4 Multi         the multiplayer screen: quick rooms, tournaments, invitations by code
//   5 Condividi     sharing the player's friend link (a line saying it needs an account, for a
//                   guest or offline player)
//   6 Opzioni       language, background, watermark, music and the terminal bell
//   7 Amici         the friends list
//   8 Partita       the online match
//   9 Eta           the age screen, shown by scene 0 once while no age is stored
//
// Every scene but 0 holds an Analitics object named after the scene ("Prima", "Multi", ...).
//
// A scene is design data: each builder creates the scene's objects, widgets and configured
// values, and every scene holds its global-state object with its global action list. The online
// screens (1, 4, 7, 8, and 2 for a player who plays online) hold a session controller and the
// windows of kit_online.hpp.
#pragma once

#include "engine/engine.hpp"

namespace pig::app {

void register_scenes(engine::Engine& e);

void scena_avvio(engine::Engine& e);
void scena_accesso(engine::Engine& e);
void scena_prima(engine::Engine& e);
void scena_multi(engine::Engine& e);
void scena_opzioni(engine::Engine& e);
void scena_amici(engine::Engine& e);
void scena_partita_online(engine::Engine& e);
void scena_condividi(engine::Engine& e);
void scena_eta(engine::Engine& e);

// What the scenes keep between two builds back to a fresh run (the menu's first visit).
void reset_scene_state();

}  // namespace pig::app
