// The platform services every scene holds from the start scene on: push notifications and
// friend links, on an object of their own beside the global-state object.
#pragma once

#include "engine/engine.hpp"

namespace pig::app {

void servizi(engine::Engine& e);

}  // namespace pig::app
