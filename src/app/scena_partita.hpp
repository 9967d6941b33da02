// Scene 3, the single-player match: its objects, widgets and configured values.
#pragma once

#include "engine/engine.hpp"

class GiocatoreMain;

namespace pig::app {

// Builds scene 3 into the engine (objects named as listed in scena_partita.cpp). The match
// starts in the first frame: the match screen controller finds no online session and plays
// offline against the computer.
void costruisci_scena_partita(engine::Engine& e);

// The same objects with the given `multiplayer`; the caller configures the online session
// controller (GiocatoreMain::parametriComunicazione) before the first frame.
GiocatoreMain& costruisci_partita(engine::Engine& e, bool multiplayer);

}  // namespace pig::app
