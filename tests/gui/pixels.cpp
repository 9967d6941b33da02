/*
 * Turns screenshots and PNGs into numbers the picture tests can compare: a count of pips, a mean
 * colour difference and a spread of luminance. PNGs pass through load_png first, because the pixel
 * reader used by the comparisons assumes the 32-bit ARGB layout it converts to. Screen rectangles
 * are in output pixels, and each measure drops or refuses the parts outside the shot, since
 * Shot::at does not check its coordinates. Nothing is kept between calls.
 */
#include "pixels.hpp"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pig::gui::test {

Surface load_png(const std::filesystem::path& file) {
    // The loaded surface is freed on return; the caller owns only the converted copy.
    Surface raw(IMG_Load(file.c_str()));
    if (!raw) return nullptr;
    return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

namespace {

// The surface must have four bytes per pixel and (x, y) must lie inside it. Rows are stepped in
// bytes by the pitch, which may exceed w * 4 through padding, so the cast to whole pixels comes
// after.
std::uint32_t png_pixel(const SDL_Surface& s, int x, int y) {
    const auto* row =
        static_cast<const std::uint8_t*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch;
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

}  // namespace

int count_pips(const Shot& shot, SDL_Rect r, int body_luminance, int min_area) {
    // Only the right and bottom are clipped; a rectangle starting left of or above the shot counts
    // as 0 pips.
    r.w = std::min(r.w, shot.w - r.x);
    r.h = std::min(r.h, shot.h - r.y);
    if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0) return 0;
    const int w = r.w, h = r.h;
    // 0: body, 1: not body yet unvisited, 2: visited
    std::vector<std::uint8_t> cell(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            cell[static_cast<std::size_t>(y * w + x)] =
                shot.at(r.x + x, r.y + y).luminance() >= body_luminance ? 0 : 1;
    std::vector<int> stack;
    // Fills the group from (x, y); returns its size and whether it reaches the edge.
    const auto fill = [&](int start, bool& edge) {
        int area = 0;
        stack.assign(1, start);
        // A cell is marked when pushed, not when popped, so no neighbour can push it again and the
        // area counts each pixel once.
        cell[static_cast<std::size_t>(start)] = 2;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++area;
            const int x = i % w, y = i / w;
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) edge = true;
            // Diagonal neighbours join a group too, so a pip's ragged rim does not split off.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int j = ny * w + nx;
                    if (cell[static_cast<std::size_t>(j)] != 1) continue;
                    cell[static_cast<std::size_t>(j)] = 2;
                    stack.push_back(j);
                }
        }
        return area;
    };
    int pips = 0;
    for (int i = 0; i < w * h; ++i) {
        if (cell[static_cast<std::size_t>(i)] != 1) continue;
        // fill only ever sets this to true, so it starts false for each group. Groups at the edge
        // are still filled whole, or their remaining cells would start new groups.
        bool edge = false;
        const int area = fill(i, edge);
        if (!edge && area >= min_area) ++pips;
    }
    return pips;
}

double mean_difference(const Shot& shot, SDL_Rect r, const SDL_Surface& png, int margin,
                       const SDL_Rect* only) {
    double sum = 0;
    long n = 0;
    for (int y = margin; y < r.h - margin; ++y) {
        for (int x = margin; x < r.w - margin; ++x) {
            const int sx = r.x + x, sy = r.y + y;
            if (sx < 0 || sy < 0 || sx >= shot.w || sy >= shot.h) continue;
            const SDL_Point at{sx, sy};
            if (only && !SDL_PointInRect(&at, only)) continue;
            // Samples at pixel centres: with a PNG 200 wide over 50 screen pixels, x = 0 reads
            // column 2 and x = 49 reads column 198.
            const int px = std::min(png.w - 1, (2 * x + 1) * png.w / (2 * r.w));
            const int py = std::min(png.h - 1, (2 * y + 1) * png.h / (2 * r.h));
            const std::uint32_t p = png_pixel(png, px, py);
            if ((p >> 24) != 0xff) continue;
            const Rgb a = shot.at(sx, sy);
            sum += std::abs(a.r - static_cast<int>((p >> 16) & 0xff)) +
                   std::abs(a.g - static_cast<int>((p >> 8) & 0xff)) +
                   std::abs(a.b - static_cast<int>(p & 0xff));
            n += 3;
        }
    }
    return n ? sum / static_cast<double>(n) : -1;
}

namespace {

template <class Lum>
double spread(int x0, int y0, int x1, int y1, Lum lum) {
    double sum = 0, sq = 0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double l = lum(x, y);
            sum += l;
            sq += l * l;
            ++n;
        }
    if (n == 0) return 0;
    const double mean = sum / static_cast<double>(n);
    // Mean of squares less square of the mean: luminances 100 and 110 give 11050 - 11025 = 25, so
    // a spread of 5. Rounding can push a flat area slightly below zero, and the max keeps the root
    // from being NaN.
    return std::sqrt(std::max(0.0, sq / static_cast<double>(n) - mean * mean));
}

}  // namespace

double luminance_spread(const Shot& shot, SDL_Rect r) {
    // Clamped to the shot; a rectangle wholly outside leaves no pixels and gives 0.
    return spread(std::max(0, r.x), std::max(0, r.y), std::min(shot.w, r.x + r.w),
                  std::min(shot.h, r.y + r.h),
                  [&](int x, int y) { return shot.at(x, y).luminance(); });
}

double luminance_spread(const SDL_Surface& png, double x0, double y0, double x1, double y1) {
    // Fractions must stay within 0..1, as nothing clamps them here. The end is exclusive, so 1.0
    // stops after the last column or row.
    return spread(static_cast<int>(x0 * png.w), static_cast<int>(y0 * png.h),
                  static_cast<int>(x1 * png.w), static_cast<int>(y1 * png.h), [&](int x, int y) {
                      const std::uint32_t p = png_pixel(png, x, y);
                      return Rgb{static_cast<int>((p >> 16) & 0xff),
                                 static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)}
                          .luminance();
                  });
}

}  // namespace pig::gui::test
