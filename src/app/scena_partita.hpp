// Scene 3, the single-player match: its objects, widgets and configured values.
#pragma once

#include "engine/engine.hpp"

namespace pig::app {

// Builds scene 3 into the engine (objects named as listed in scena_partita.cpp). The match
// starts in the first frame: the match screen controller finds no online session and plays
// offline against the computer.
void costruisci_scena_partita(engine::Engine& e);

}  // namespace pig::app
