/*
 * Fits the 800x480 canvas into the output once, as a scale and a top left corner, and converts
 * boxes to pixels and pixels back to canvas points through those same values, so the two
 * directions agree.
 */
#include "frontends/gui/viewport.hpp"

#include <algorithm>
#include <cmath>

namespace pig::gui {

using frontends::kCanvasHeight;
using frontends::kCanvasWidth;

// The tighter axis sets the scale and the other gets the bars: 1000x480 gives scale 1, x 100 and y
// 0.
Viewport Viewport::fit(int pixel_w, int pixel_h) {
    Viewport v;
    v.pixel_w = std::max(0, pixel_w);
    v.pixel_h = std::max(0, pixel_h);
    const float s = std::min(static_cast<float>(v.pixel_w) / kCanvasWidth,
                             static_cast<float>(v.pixel_h) / kCanvasHeight);
    // A window of no size still maps somewhere: nothing divides by zero later.
    v.scale = s > 0 ? s : 1.0f / kCanvasWidth;
    v.x = (static_cast<float>(v.pixel_w) - kCanvasWidth * v.scale) / 2;
    v.y = (static_cast<float>(v.pixel_h) - kCanvasHeight * v.scale) / 2;
    return v;
}

SDL_Rect Viewport::to_pixels(const frontends::Box& box) const {
    // Edges rounded, not sizes, so that neighbouring boxes meet without gaps.
    const int x0 = static_cast<int>(std::lround(x + box.x0 * scale));
    const int x1 = static_cast<int>(std::lround(x + box.x1 * scale));
    // The upper canvas edge y1 gives the smaller pixel row, so the two edges swap here.
    const int y0 = static_cast<int>(std::lround(y + (kCanvasHeight - box.y1) * scale));
    const int y1 = static_cast<int>(std::lround(y + (kCanvasHeight - box.y0) * scale));
    return SDL_Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::optional<engine::Vec2> Viewport::to_canvas(int px, int py) const {
    if (px < 0 || py < 0 || px >= pixel_w || py >= pixel_h) return std::nullopt;
    // The centre of the pixel.
    const float cx = (static_cast<float>(px) + 0.5f - x) / scale;
    const float cy = (static_cast<float>(py) + 0.5f - y) / scale;
    // Points on the bars end here: at 1000x480 column 99 gives cx -0.5, column 100 gives 0.5.
    if (cx < 0 || cx >= kCanvasWidth || cy < 0 || cy >= kCanvasHeight) return std::nullopt;
    return engine::Vec2{cx, kCanvasHeight - cy};
}

int scaled(float canvas_units, const Viewport& v, int minimum) {
    return std::max(minimum, static_cast<int>(std::lround(canvas_units * v.scale)));
}

}  // namespace pig::gui
