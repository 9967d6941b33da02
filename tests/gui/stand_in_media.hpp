// Small stand-in pictures for an assets folder without the generated media: die faces with
// their pips, spin frames (the face turned), and a textured picture for every table background,
// near the colour its Sfondi/<name>.txt gives.
#pragma once

#include <filesystem>

namespace pig::gui::test {

// Writes Dadi/1..6, Dadi/Giro_1..6 and Sfondi/<name>.png into the assets folder `dir`.
void make_stand_in_media(const std::filesystem::path& dir);

// The build tree's assets when they hold the generated media; else (made once per process,
// removed at its exit) a copy of the source assets with the stand-in pictures.
const std::filesystem::path& assets_with_media(const std::filesystem::path& build_assets,
                                               const std::filesystem::path& source_assets);

}  // namespace pig::gui::test
