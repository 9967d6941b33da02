// The kind of online match the multiplayer screen shows.
#pragma once

#include <cstdint>

enum class tipo_partita : std::int32_t {
    None = 0,
    Principale = 1,  // the main view (quick match)
    Scatto = 2,      // a room on the server where the player waits for a match
    Torneo = 3,
    Invito = 4,  // the private invitation view
};
