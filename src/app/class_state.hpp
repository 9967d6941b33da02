// The client's class-wide state back to that of a fresh run, for tests and for a new run in the
// same process: the protocol object (closed and destroyed) and the session controllers, the
// device's hooks, the global-state object, the texts and options, the match screen, the adverts,
// the windows, the friends table, the identity, the navigation and the scenes' own memory. The
// settings store, the resource folder, the server address override and the log stay as they
// were installed; the match engine's generator keeps its seed.
#pragma once

namespace pig::app {

void reset_class_state();

}  // namespace pig::app
