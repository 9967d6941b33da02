// What the terminal needs to know about the game's screens, read from the terminal's assets
// ("Terminale/terminale"): the objects whose buttons the roll and hold keys press, those whose
// buttons left and right press (a value shown as a button), the objects whose showing rings the
// bell (the banner of the player's turn) and the modal windows.
// Also the terminal's picture table, with the table backgrounds painted in the colour their scheme
// gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontends/controls.hpp"
#include "frontends/sprites.hpp"

namespace pig::frontends {

struct TerminalConfig {
    KeyBindings bindings;
    std::vector<std::string> bell_objects;
    std::vector<std::string> windows;  // modal windows

    // Fails with std::invalid_argument on a malformed configuration.
    static TerminalConfig parse(std::string_view json);
    // From the assets; the built-in one (logged) when missing or malformed.
    static TerminalConfig load();
    // What the shipped assets configure for the app's own screens.
    static TerminalConfig built_in();
};

// SpriteTable::load() plus the backgrounds under "Sfondi/".
SpriteTable picture_table();

}  // namespace pig::frontends
