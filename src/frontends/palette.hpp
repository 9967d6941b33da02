// Colours on a terminal: the nearest colour of the terminal's palette (8, 16 or 256 colours) to
// a widget's colour, and a foreground that stays readable on its background.
#pragma once

#include "engine/game_object.hpp"

namespace pig::frontends {

// Index into the standard palette of a terminal with `colors` colours (8, 16, 256 or more).
int nearest_color(engine::Color c, int colors);
// The palette entry's colour (for tests and contrast checks).
engine::Color palette_color(int index);
// A foreground index that differs from the background's: when both map to the same palette
// entry, black or white is taken, whichever stands out more.
int readable_foreground(engine::Color fg, engine::Color bg, int colors);

}  // namespace pig::frontends
