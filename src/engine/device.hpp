// The device: platform, system language (from the locale environment), screen height,
// vibration and opening an address. Tests and frontends may replace the side effects.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace pig::engine {

enum class SystemLanguage { Unknown, English, Italian, French, German, Spanish, Portuguese, Other };

class Device {
  public:
    static std::string platform();
    // From LC_ALL, LC_MESSAGES, then LANG (the first one set and not empty); "C" and "POSIX"
    // count as English.
    static SystemLanguage system_language();
    static SystemLanguage language_from_locale(const std::string& locale);

    static int screen_height() { return screen_height_; }
    static void set_screen_height(int h) { screen_height_ = h; }

    static void vibrate();
    static int vibrations() { return vibrations_; }
    static void set_vibrate_hook(std::function<void()> hook) { vibrate_hook_ = std::move(hook); }

    // Opens an http(s) address with the desktop's opener, started without a shell, its input and
    // output on /dev/null (the screen may belong to the game). Other schemes are refused.
    // Returns whether the opener was started. It is never waited for: reap_openers() collects
    // it once it has ended, at the next address opened and once a frame from the engine.
    static bool open_url(const std::string& url);
    static void set_open_url_hook(std::function<bool(const std::string&)> hook) {
        open_url_hook_ = std::move(hook);
    }
    // The opener program, looked up in PATH when it has no slash (tests set theirs). Unset, the
    // first entry of $BROWSER (colon-separated; words split at blanks, "%s" replaced by the
    // address, else the address appended) when it is set and not empty, else "xdg-open".
    static void set_opener(std::string program) {
        opener_ = std::move(program);
        opener_set_ = true;
    }
    // The program and its arguments that open_url starts for this address.
    static std::vector<std::string> opener_command(const std::string& url);
    // Collects the openers that have ended, without waiting; returns how many still run.
    static std::size_t reap_openers();
    static std::size_t running_openers() { return openers_.size(); }

    static void reset();

  private:
    static inline int screen_height_ = 1920;
    static inline int vibrations_ = 0;
    static inline std::function<void()> vibrate_hook_;
    static inline std::function<bool(const std::string&)> open_url_hook_;
    static inline std::string opener_ = "xdg-open";
    static inline bool opener_set_ = false;
    static inline std::vector<pid_t> openers_;  // started, not yet reaped
};

}  // namespace pig::engine
