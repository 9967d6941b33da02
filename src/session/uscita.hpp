// The end of a run, and a fresh start for tests.
#pragma once

#include <chrono>

namespace pig::session {

// The app is quitting: closes the server session and waits, at most `attesa`, until the
// closing has gone out and the socket is closed, then destroys the protocol object (joining its
// connect threads). Nothing when no protocol object was created.
void chiudi_all_uscita(std::chrono::milliseconds attesa = std::chrono::milliseconds(2000));

// Destroys the protocol object and clears every class-wide field of the session controllers.
void reset_class_state();

}  // namespace pig::session
