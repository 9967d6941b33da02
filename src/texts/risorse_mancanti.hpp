// The resources the game looked for and did not find, so that the player hears once which one
// is missing (on screen and on standard error) instead of meeting blank buttons.
//
// segnala() records a path the first time (and logs it); later reports of the same path change
// nothing. controlla() looks for everything the screens need at once: the texts of every
// section (in English, the fallback, and in the current language), the terminal's key and
// picture tables, the sounds, the backgrounds and the music.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pig::texts {

class RisorseMancanti {
  public:
    // Records `path` as missing; true the first time.
    static bool segnala(std::string_view path);
    // The missing paths, in the order first reported.
    static const std::vector<std::string>& elenco() { return elenco_; }
    // Looks for every resource the screens need, in the current language (English when none
    // is chosen yet), and records the missing ones; returns the whole list so far.
    static const std::vector<std::string>& controlla();
    // "Missing resource: <first>" in the current language (English when that line is missing
    // too), with the number of the others; empty when nothing is missing.
    static std::string avviso();

    // Clean class-wide state (tests, a new run).
    static void reset() { elenco_.clear(); }

  private:
    static inline std::vector<std::string> elenco_;
};

}  // namespace pig::texts
