/*
 * Paints placeholder pictures pixel by pixel in memory and writes them as PNG files, so that
 * graphical tests can run where the real ones are absent. The choice of folder is made once per
 * process: if the build assets lack pictures, the source assets are copied first and the pictures
 * are drawn into the copy. That order matters, because each table picture takes its colour from a
 * .txt file already in Sfondi. A surface that cannot be converted or saved ends in
 * std::runtime_error.
 */
#include "stand_in_media.hpp"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pixels.hpp"
#include "temp_dir.hpp"
#include "texts/sfondi.hpp"

namespace pig::gui::test {

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One 32-bit word per pixel with alpha in the top byte: put and argb depend on exactly this
// layout.
Surface new_surface(int w, int h) {
    return Surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
}

// The pitch counts bytes, so the row is found on a byte pointer before the cast to 32-bit pixels.
// Coordinates are not checked; callers stay within w and h.
void put(SDL_Surface& s, int x, int y, std::uint32_t argb) {
    auto* row = static_cast<std::uint8_t*>(s.pixels) + static_cast<std::ptrdiff_t>(y) * s.pitch;
    reinterpret_cast<std::uint32_t*>(row)[x] = argb;
}

// Clamping keeps a channel from spilling into its neighbour: a red of 250 with 30 of grain becomes
// 255, not 280.
std::uint32_t argb(int a, int r, int g, int b) {
    const auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Pip centres of a face on a unit square.
std::vector<std::array<double, 2>> pip_centres(int face) {
    const double l = 0.27, m = 0.5, h = 0.73;
    switch (face) {
        case 1:
            return {{m, m}};
        case 2:
            return {{l, l}, {h, h}};
        case 3:
            return {{l, l}, {m, m}, {h, h}};
        case 4:
            return {{l, l}, {h, l}, {l, h}, {h, h}};
        case 5:
            return {{l, l}, {h, l}, {m, m}, {l, h}, {h, h}};
        // Six, and also any number outside 1 to 6.
        default:
            return {{l, l}, {h, l}, {l, m}, {h, m}, {l, h}, {h, h}};
    }
}

// A rounded die with its pips, turned by `turn` radians (a spin frame), transparent outside.
void draw_face(SDL_Surface& s, int face, double turn, int body) {
    // The width scales both axes, so the surface has to be square.
    const double n = s.w;
    const auto pips = pip_centres(face);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            // Into the die's own frame: turn back about the centre.
            const double cx = (x + 0.5) / n - 0.5, cy = (y + 0.5) / n - 0.5;
            const double u = std::cos(-turn) * cx - std::sin(-turn) * cy + 0.5;
            const double v = std::sin(-turn) * cx + std::cos(-turn) * cy + 0.5;
            const double inset = 0.06, radius = 0.16;
            // Distance to the inner square 0.22..0.78, zero beside it, so only corners are
            // rounded: u = v = 0.08 gives 0.14 twice, and 0.0392 > 0.0256 leaves the pixel
            // transparent.
            const double dx = std::max({inset + radius - u, 0.0, u - (1 - inset - radius)});
            const double dy = std::max({inset + radius - v, 0.0, v - (1 - inset - radius)});
            if (u < inset || v < inset || u > 1 - inset || v > 1 - inset ||
                dx * dx + dy * dy > radius * radius) {
                put(s, x, y, argb(0, 0, 0, 0));
                continue;
            }
            bool pip = false;
            for (const auto& p : pips)
                pip = pip || (u - p[0]) * (u - p[0]) + (v - p[1]) * (v - p[1]) < 0.085 * 0.085;
            put(s, x, y, pip ? argb(255, 20, 20, 24) : argb(255, body, body - 4, body - 14));
        }
}

// A table: its colour with a wood-like grain, so that no two nearby rows look alike.
void draw_table(SDL_Surface& s, engine::Color c) {
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            // The inner sine bends the bands from row to row; the sum stays within 36 either way.
            const double grain = 26 * std::sin(x / 13.0 + 3 * std::sin(y / 41.0)) +
                                 10 * std::sin(y / 7.0 + x / 90.0);
            const int d = static_cast<int>(std::lround(grain));
            put(s, x, y, argb(255, c.r + d, c.g + d, c.b + d));
        }
}

void save_png(SDL_Surface& s, const fs::path& file) {
    fs::create_directories(file.parent_path());
    if (IMG_SavePNG(&s, file.c_str()) != 0)
        throw std::runtime_error("cannot write " + file.string() + ": " + IMG_GetError());
}

// One die and one table stand for the whole set. The error_code overload makes a failed lookup
// count as absent instead of throwing.
bool has_media(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::exists(dir / "Dadi/1.png", ec) &&
           fs::exists(dir / "Sfondi/ardesia.png", ec);
}

}  // namespace

// `dir` must already contain Sfondi, since directory_iterator throws on a missing folder.
void make_stand_in_media(const fs::path& dir) {
    for (int face = 1; face <= 6; ++face) {
        Surface s = new_surface(256, 256);
        draw_face(*s, face, 0, 240);
        save_png(*s, dir / ("Dadi/" + std::to_string(face) + ".png"));
        Surface spin = new_surface(256, 256);
        // Turned about 26 degrees and darker (215 against 240), so a spin frame differs from the
        // still face.
        draw_face(*spin, face, kPi / 7, 215);
        save_png(*spin, dir / ("Dadi/Giro_" + std::to_string(face) + ".png"));
    }
    for (const auto& entry : fs::directory_iterator(dir / "Sfondi")) {
        // Also skips the PNGs this loop adds to the folder it is walking.
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const auto scheme = texts::parse_background(entry.path().stem().string(), text.str());
        Surface s = new_surface(800, 480);
        draw_table(*s, scheme.table);
        // Opaque, without an alpha channel, as the generated tables are.
        Surface rgb(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_RGB24, 0));
        if (!rgb)
            throw std::runtime_error(std::string("cannot convert a table: ") + SDL_GetError());
        save_png(*rgb, dir / "Sfondi" / (entry.path().stem().string() + ".png"));
    }
}

// The first call's arguments settle the result; later calls get the same folder whatever they
// pass.
const fs::path& assets_with_media(const fs::path& build_assets, const fs::path& source_assets) {
    static const std::unique_ptr<pig::test::TempDir> made = [&] {
        std::unique_ptr<pig::test::TempDir> d;
        if (has_media(build_assets)) return d;
        d = std::make_unique<pig::test::TempDir>("pig-gui-assets");
        fs::copy(source_assets, d->path(), fs::copy_options::recursive);
        make_stand_in_media(d->path());
        return d;
    }();
    // A null `made` means the build assets were complete.
    static const fs::path dir = made ? made->path() : build_assets;
    return dir;
}

}  // namespace pig::gui::test
