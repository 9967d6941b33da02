#include "rules/pause.hpp"

namespace Pig {

void queue_pause(float) {}

}  // namespace Pig
