// A real X server for the graphical tests: Xvfb on a free display of its own, started by the
// test process, waited for until a client can connect, and stopped by its process id when the
// test ends. If the test process dies first, the server gets SIGTERM from the kernel (the
// parent-death signal), so no server outlives a crashed test either.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace pig::gui::test {

class Xvfb {
  public:
    // The first display in [first, last] that is free and on which Xvfb comes up; throws
    // std::runtime_error saying what went wrong (no Xvfb, no free display, never answered).
    static std::unique_ptr<Xvfb> start(int first = 90, int last = 140,
                                       const std::string& screen = "1920x1080x24");
    Xvfb(int number, pid_t pid) : number_(number), pid_(pid) {}
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    int number() const { return number_; }
    std::string display() const { return ":" + std::to_string(number_); }
    pid_t pid() const { return pid_; }

    // SIGTERM, then SIGKILL when it has not gone after a generous wait. Idempotent.
    void stop();

  private:
    int number_;
    pid_t pid_;
};

// True once a client can open the display (XOpenDisplay).
bool display_answers(const std::string& display);

// The server this test process shares between its tests, started on first use and stopped when
// the process exits. Sets DISPLAY to it, SDL_VIDEODRIVER=x11, SDL_AUDIODRIVER=dummy,
// SDL_RENDER_DRIVER=software and SDL_FRAMEBUFFER_ACCELERATION=0, so that pixels are the same on
// every machine.
Xvfb& shared_xvfb();

}  // namespace pig::gui::test
