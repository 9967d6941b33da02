/*
 * Queues an Attesa, then sets its length through the returned reference.
 */
#include "ai/pause.hpp"

namespace Pig {

void queue_pause_on_list(float seconds) {
    VariabiliGlobaliBase::accoda<Attesa>().secondi = seconds;
}

}  // namespace Pig
