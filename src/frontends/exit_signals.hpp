// The signals that end the game (SIGINT, SIGTERM, SIGHUP, SIGQUIT) become a request to leave the
// frame loop, so that the terminal is restored and the log written on the way out as for a quit.
// The handler only records the signal; the loop asks for it once a frame.
#pragma once

namespace pig::frontends {

class ExitSignals {
  public:
    // Installs the handlers (one set per process). A signal ignored when the program started (as
    // under nohup) stays ignored. The destructor puts back what was there before.
    ExitSignals();
    ~ExitSignals();
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // The first ending signal received since the handlers were installed, or 0.
    static int received();
};

// The status a program ended by `signal` conventionally exits with: 128 + its number.
int exit_status_for_signal(int signal);

}  // namespace pig::frontends
