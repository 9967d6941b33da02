// The app's scenes, registered with the engine by index (see app/navigazione.hpp):
//
//   0 Avvio         restores the options, then goes on to scene 2
//   2 Prima         the first screen: single-player match (preselected), options, quit
//   3 GiocoSingolo  the single-player match
//   6 Opzioni       language, background, watermark, music and the terminal bell
//
// A scene is design data: each builder creates the scene's objects, widgets and configured
// values, and every scene holds its global-state object with its global action list.
#pragma once

#include "engine/engine.hpp"

namespace pig::app {

void register_scenes(engine::Engine& e);

void scena_avvio(engine::Engine& e);
void scena_prima(engine::Engine& e);
void scena_opzioni(engine::Engine& e);

}  // namespace pig::app
