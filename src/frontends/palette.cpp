/*
 * Matches colours to a terminal palette by comparing them with its entries, computed from the
 * index. nearest_color searches the first 8, 16 or 256 entries, and readable_foreground builds on
 * it to keep text and background on different entries.
 */
#include "frontends/palette.hpp"

#include <array>
#include <limits>

namespace pig::frontends {
namespace {

// xterm's values for the 16 system colours.
constexpr std::array<engine::Color, 16> kSystem = {{
    {0, 0, 0, 255},
    {205, 0, 0, 255},
    {0, 205, 0, 255},
    {205, 205, 0, 255},
    {0, 0, 238, 255},
    {205, 0, 205, 255},
    {0, 205, 205, 255},
    {229, 229, 229, 255},
    {127, 127, 127, 255},
    {255, 0, 0, 255},
    {0, 255, 0, 255},
    {255, 255, 0, 255},
    {92, 92, 255, 255},
    {255, 0, 255, 255},
    {0, 255, 255, 255},
    {255, 255, 255, 255},
}};

// The channel levels of the 6 by 6 by 6 colour cube, which takes indices 16 to 231.
constexpr std::array<int, 6> kCube = {0, 95, 135, 175, 215, 255};

int distance(engine::Color a, engine::Color b) {
    // Weighted towards green, as the eye is.
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

int brightness(engine::Color c) {
    // The weights add up to 1000, so the result stays within 0..255.
    return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

}  // namespace

engine::Color palette_color(int index) {
    if (index < 16) return kSystem[static_cast<std::size_t>(index < 0 ? 0 : index)];
    if (index < 232) {
        // The offset is read as three base-6 digits, red first: index 196 gives 180, digits 5, 0,
        // 0, so pure red.
        const int i = index - 16;
        return {static_cast<std::uint8_t>(kCube[static_cast<std::size_t>(i / 36)]),
                static_cast<std::uint8_t>(kCube[static_cast<std::size_t>((i / 6) % 6)]),
                static_cast<std::uint8_t>(kCube[static_cast<std::size_t>(i % 6)]), 255};
    }
    // The grey ramp: index 232 gives 8 and 255 gives 238.
    const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {v, v, v, 255};
}

int nearest_color(engine::Color c, int colors) {
    // Other counts drop to the tier below, so 88 colours use 16; fewer than 8 are still treated as
    // 8.
    const int limit = colors >= 256 ? 256 : (colors >= 16 ? 16 : 8);
    int best = 0;
    int best_d = std::numeric_limits<int>::max();
    for (int i = 0; i < limit; ++i) {
        const int d = distance(c, palette_color(i));
        // On a tie the lower index stays: white gives 15, although 231 is white too.
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

int readable_foreground(engine::Color fg, engine::Color bg, int colors) {
    const int f = nearest_color(fg, colors);
    const int b = nearest_color(bg, colors);
    // Compared after mapping, since two different colours can share an entry.
    if (f != b) return f;
    const engine::Color bc = palette_color(b);
    // The entry taken always differs from `b`: black is used only on a bright entry, and 15 or 7,
    // both bright, only on a dark one.
    return brightness(bc) > 128 ? 0 : (colors >= 16 ? 15 : 7);
}

}  // namespace pig::frontends
