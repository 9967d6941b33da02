/*
 * Appends a wait to the global action list and then sets its length in seconds.
 */
#include "ai/pause.hpp"

#include "screen_actions/variabili_globali.hpp"

namespace Pig {

void queue_pause(float seconds) {
    if (!VariabiliGlobaliBase::questoBase) return;
    VariabiliGlobaliBase::accoda<Attesa>().secondi = seconds;
}

}  // namespace Pig
