// Desktop notices for notifications that arrive while the game's window is not in front. The
// frontend tells whether its window has the focus (the terminal's focus reports); unknown
// counts as in front. Notices go through libnotify, only where a session bus exists
// (DBUS_SESSION_BUS_ADDRESS); a failure is logged once and the game goes on.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace pig::services {

class Notifier {
  public:
    enum class Fuoco { sconosciuto, davanti, dietro };

    // Any thread.
    static void set_focus(Fuoco f) { fuoco_.store(f); }
    static bool in_front() { return fuoco_.load() != Fuoco::dietro; }

    // Main thread: shows the notice when the window is not in front. True when one was shown
    // (or handed to the test hook).
    static bool notify(const std::string& title, const std::string& body);

    // Tests: notices go here instead of the desktop.
    static void set_hook(std::function<void(const std::string&, const std::string&)> h) {
        hook_ = std::move(h);
    }
    static void reset();

  private:
    static inline std::atomic<Fuoco> fuoco_{Fuoco::sconosciuto};
    static inline std::function<void(const std::string&, const std::string&)> hook_;
    static inline bool failure_logged_ = false;
};

}  // namespace pig::services
