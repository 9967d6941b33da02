// The 800x480 canvas the screens are laid out on, fitted into the window's output pixels with
// its aspect kept: bars left and right or above and below (letterbox). Pure, so it is tested
// without a window.
#pragma once

#include <SDL2/SDL_rect.h>

#include <optional>

#include "engine/game_object.hpp"
#include "frontends/layout.hpp"

namespace pig::gui {

struct Viewport {
    // Output pixels per canvas unit; never zero, also for a window of no size.
    float scale = 1;
    // The canvas's top left corner in output pixels.
    float x = 0, y = 0;
    int pixel_w = 0, pixel_h = 0;

    static Viewport fit(int pixel_w, int pixel_h);

    // The output pixels a canvas box covers (canvas y grows upwards, pixel rows downwards).
    SDL_Rect to_pixels(const frontends::Box& box) const;
    // The canvas point under an output pixel; none on the bars or outside the window.
    std::optional<engine::Vec2> to_canvas(int px, int py) const;
    // The canvas area in output pixels.
    SDL_Rect canvas_pixels() const { return to_pixels(frontends::canvas_frame().canvas()); }
};

// A canvas length in output pixels, at least `minimum`.
int scaled(float canvas_units, const Viewport& v, int minimum = 1);

}  // namespace pig::gui
