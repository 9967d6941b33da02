// The computer players' pause before a roll: a wait appended to the global action list of the
// scene's global-state object, attached to that object's screen object.
#pragma once

#include "screen_actions/variabili_globali.hpp"

namespace Pig {

void queue_pause_on_list(float seconds);

// Does nothing when no global-state object is live (a match run without a scene). Inline: a bare
// match asks before every roll and the answer is almost always no.
inline void queue_pause(float seconds) {
    if (VariabiliGlobaliBase::questoBase) queue_pause_on_list(seconds);
}

}  // namespace Pig
