// The computer players' pause before a roll: a wait appended to the global action list of the
// scene's global-state object, attached to that object's screen object.
#pragma once

namespace Pig {

// Does nothing when no global-state object is live (a match run without a scene).
void queue_pause(float seconds);

}  // namespace Pig
