// The options pig-gui plays the app's screens with: the terminal's configuration (roll and hold
// buttons, modal windows), the app's back and quit, the close button as the menu's Quit.
#pragma once

#include "frontends/gui/gui_app.hpp"

namespace pig::gui {

// The close button asks as the menu's Quit does on the first screen (a second close quits at
// once); anywhere else it quits. Quit also ends with an ending signal (frontends::ExitSignals).
GuiOptions game_options();

}  // namespace pig::gui
