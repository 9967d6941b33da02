// A screen object that the session controller shows or hides when play starts or stops.
#pragma once

#include "engine/game_object.hpp"

namespace pig::session {

struct OggettoInGioco {
    pig::engine::Handle<pig::engine::GameObject> oggetto;
    // Shown while no match is in progress instead of while one is.
    bool invertito = false;
};

}  // namespace pig::session
