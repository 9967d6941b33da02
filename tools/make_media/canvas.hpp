// Pictures in floating point for the media generator: premultiplied RGBA pixels, shapes drawn
// from signed distances (one pixel of anti-aliasing), blur, resampling, and seeded noise.
// Everything is deterministic: no library random generator, only our own integer hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace make_media {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

// A straight colour from "#rrggbb" style bytes.
Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha = 1.f);
Rgba scaled(Rgba c, float k);
Rgba mix(Rgba a, Rgba b, float t);

class Canvas {
  public:
    Canvas(int w, int h, Rgba fill = {});
    int width() const { return w_; }
    int height() const { return h_; }
    Rgba& at(int x, int y) { return px_[static_cast<std::size_t>(y) * w_ + x]; }
    const Rgba& at(int x, int y) const { return px_[static_cast<std::size_t>(y) * w_ + x]; }
    // Bilinear sample at pixel-centre coordinates; outside is transparent.
    Rgba sample(float x, float y) const;

    // Paints `colour` over the canvas where the signed distance (pixels, negative inside) of
    // the pixel centre is below zero, with a one-pixel soft edge.
    void fill(const std::function<float(float, float)>& distance, Rgba colour);
    // Same, with a colour that depends on the position.
    void fill(const std::function<float(float, float)>& distance,
              const std::function<Rgba(float, float)>& colour);
    void over(const Canvas& top, int dx = 0, int dy = 0);
    void blur(float sigma);

    // Writes an 8-bit RGBA PNG (straight alpha); false with a message on standard error.
    bool save_png(const std::filesystem::path& file, bool opaque) const;

  private:
    int w_, h_;
    std::vector<Rgba> px_;
};

// Signed distances, in pixels.
float rounded_box(float x, float y, float cx, float cy, float half_w, float half_h, float radius);
float circle(float x, float y, float cx, float cy, float r);
float ellipse(float x, float y, float cx, float cy, float rx, float ry, float angle);
float segment(float x, float y, float ax, float ay, float bx, float by, float half_width);

// Noise in [0, 1] from a seed: a per-lattice-point hash, smooth value noise, and a sum of octaves.
float hash01(std::uint32_t seed, std::int32_t x, std::int32_t y);
float value_noise(std::uint32_t seed, float x, float y);
float fractal_noise(std::uint32_t seed, float x, float y, int octaves);

// A small seeded generator for the sounds and the music (splitmix64).
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    float uniform();  // [0, 1)
    float uniform(float lo, float hi) { return lo + (hi - lo) * uniform(); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_;
};

}  // namespace make_media
