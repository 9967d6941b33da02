// Reading a frame back: pixels of a screenshot, the blobs of a die face, and how far a region of
// the screen is from a PNG scaled into it.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pig::gui::test {

struct Rgb {
    int r = 0, g = 0, b = 0;
    int luminance() const { return (299 * r + 587 * g + 114 * b) / 1000; }
    bool operator==(const Rgb&) const = default;
};

// A frame as GuiApp::read_pixels returns it (ARGB8888, w by h).
struct Shot {
    int w = 0, h = 0;
    std::vector<std::uint32_t> argb;
    Rgb at(int x, int y) const {
        const std::uint32_t p = argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                     static_cast<std::size_t>(x)];
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                static_cast<int>(p & 0xff)};
    }
};

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A PNG as ARGB8888; null when it cannot be read.
Surface load_png(const std::filesystem::path& file);

// The dark blobs enclosed by the light body of a die inside `r`: the pips. Pixels at least as
// light as `body_luminance` are the body; the rest that touches the rectangle's edge is outside
// the die; every other group of at least `min_area` connected pixels is one pip.
int count_pips(const Shot& shot, SDL_Rect r, int body_luminance = 150, int min_area = 6);

// The mean difference per channel (0..255) between the shot inside `r` and the PNG stretched over
// `r`, over the PNG's opaque pixels only; `margin` pixels at the edges are left out (scaling
// blurs them). With `only`, just the pixels inside it count (a part of the picture that nothing
// covers). Negative when there is nothing to compare.
double mean_difference(const Shot& shot, SDL_Rect r, const SDL_Surface& png, int margin = 2,
                       const SDL_Rect* only = nullptr);

// The spread (standard deviation) of the luminance inside `r`: near 0 for a flat fill.
double luminance_spread(const Shot& shot, SDL_Rect r);

// The same for a PNG's pixels between the fractions x0..x1 of its width and y0..y1 of its height.
double luminance_spread(const SDL_Surface& png, double x0, double y0, double x1, double y1);

}  // namespace pig::gui::test
