// The pictures of the game, drawn procedurally: die faces and their spin frames, the four table
// backgrounds, the small icons and the game's icon.
#pragma once

#include <string>

#include "canvas.hpp"

namespace make_media {

inline constexpr int kDieSize = 256;
inline constexpr int kTableWidth = 800, kTableHeight = 480;
inline constexpr int kIconSize = 64;

// Face 1..6: an ivory die with rounded corners, pips and a soft shadow, on transparency.
Canvas die_face(int value);
// The same face tilted and blurred along its turn, as seen while the die tumbles.
Canvas spin_frame(int value);

struct Table {
    const char* name;  // file stem under Sfondi/
    Rgba colour;       // the `table=` colour of its .txt: the picture's mean colour
};
// The four tables, in file-name order.
const Table* tables(int& count);
Canvas table_background(const Table& table);

Canvas icon_music(bool on);
Canvas icon_friend(bool online);
Canvas icon_envelope();
Canvas game_icon();

}  // namespace make_media
