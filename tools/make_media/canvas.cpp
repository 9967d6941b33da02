#include "canvas.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace make_media {

Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha) {
    return {r / 255.f * alpha, g / 255.f * alpha, b / 255.f * alpha, alpha};
}

Rgba scaled(Rgba c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a * k};
}

Rgba mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

Canvas::Canvas(int w, int h, Rgba fill)
    : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h, fill) {}

Rgba Canvas::sample(float x, float y) const {
    // Pixel centres sit at +0.5.
    const float fx = x - 0.5f, fy = y - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - x0, ty = fy - y0;
    auto get = [&](int px, int py) -> Rgba {
        if (px < 0 || py < 0 || px >= w_ || py >= h_) return {};
        return at(px, py);
    };
    return mix(mix(get(x0, y0), get(x0 + 1, y0), tx), mix(get(x0, y0 + 1), get(x0 + 1, y0 + 1), tx),
               ty);
}

void Canvas::fill(const std::function<float(float, float)>& distance, Rgba colour) {
    fill(distance, [&](float, float) { return colour; });
}

void Canvas::fill(const std::function<float(float, float)>& distance,
                  const std::function<Rgba(float, float)>& colour) {
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            const float coverage = std::clamp(0.5f - distance(cx, cy), 0.f, 1.f);
            if (coverage <= 0) continue;
            const Rgba c = scaled(colour(cx, cy), coverage);
            Rgba& d = at(x, y);
            const float keep = 1 - c.a;
            d = {c.r + d.r * keep, c.g + d.g * keep, c.b + d.b * keep, c.a + d.a * keep};
        }
}

void Canvas::over(const Canvas& top, int dx, int dy) {
    for (int y = 0; y < top.h_; ++y)
        for (int x = 0; x < top.w_; ++x) {
            const int tx = x + dx, ty = y + dy;
            if (tx < 0 || ty < 0 || tx >= w_ || ty >= h_) continue;
            const Rgba& c = top.at(x, y);
            Rgba& d = at(tx, ty);
            const float keep = 1 - c.a;
            d = {c.r + d.r * keep, c.g + d.g * keep, c.b + d.b * keep, c.a + d.a * keep};
        }
}

void Canvas::blur(float sigma) {
    const int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp(-0.5f * i * i / (sigma * sigma));
    for (float& k : kernel) k /= sum;
    auto pass = [&](bool horizontal) {
        std::vector<Rgba> out(px_.size());
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                Rgba acc;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = horizontal ? x + i : x, sy = horizontal ? y : y + i;
                    if (sx < 0 || sy < 0 || sx >= w_ || sy >= h_) continue;
                    const Rgba& s = at(sx, sy);
                    const float k = kernel[i + radius];
                    acc = {acc.r + s.r * k, acc.g + s.g * k, acc.b + s.b * k, acc.a + s.a * k};
                }
                out[static_cast<std::size_t>(y) * w_ + x] = acc;
            }
        px_ = std::move(out);
    };
    pass(true);
    pass(false);
}

bool Canvas::save_png(const std::filesystem::path& file, bool opaque) const {
    const Uint32 format = opaque ? SDL_PIXELFORMAT_RGB24 : SDL_PIXELFORMAT_RGBA32;
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, w_, h_, opaque ? 24 : 32, format), SDL_FreeSurface);
    if (!surface) {
        std::fprintf(stderr, "make_media: %s\n", SDL_GetError());
        return false;
    }
    auto byte = [](float v) {
        return static_cast<Uint8>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
    };
    for (int y = 0; y < h_; ++y) {
        auto* row =
            static_cast<Uint8*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        for (int x = 0; x < w_; ++x) {
            const Rgba& c = at(x, y);
            const float a = opaque ? 1.f : std::clamp(c.a, 0.f, 1.f);
            const float un = opaque ? 1.f : (a > 0 ? 1.f / a : 0.f);
            Uint8* p = row + x * (opaque ? 3 : 4);
            p[0] = byte(c.r * un);
            p[1] = byte(c.g * un);
            p[2] = byte(c.b * un);
            if (!opaque) p[3] = byte(a);
        }
    }
    if (IMG_SavePNG(surface.get(), file.string().c_str()) != 0) {
        std::fprintf(stderr, "make_media: %s: %s\n", file.string().c_str(), IMG_GetError());
        return false;
    }
    return true;
}

float rounded_box(float x, float y, float cx, float cy, float half_w, float half_h, float radius) {
    const float qx = std::abs(x - cx) - (half_w - radius);
    const float qy = std::abs(y - cy) - (half_h - radius);
    const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
}

float circle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

float ellipse(float x, float y, float cx, float cy, float rx, float ry, float angle) {
    // Rotated into the ellipse's frame; the distance is approximated by scaling, which is
    // exact enough for a one-pixel edge on the small radii we draw.
    const float c = std::cos(angle), s = std::sin(angle);
    const float lx = (x - cx) * c + (y - cy) * s, ly = -(x - cx) * s + (y - cy) * c;
    const float k = std::hypot(lx / rx, ly / ry);
    if (k == 0) return -std::min(rx, ry);
    const float gx = lx / (rx * rx), gy = ly / (ry * ry);
    return (k - 1) * k / std::hypot(gx, gy);
}

float segment(float x, float y, float ax, float ay, float bx, float by, float half_width) {
    const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.f, 1.f);
    return std::hypot(px - dx * t, py - dy * t) - half_width;
}

float hash01(std::uint32_t seed, std::int32_t x, std::int32_t y) {
    std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(x) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<float>(h >> 8) / 16777216.f;
}

float value_noise(std::uint32_t seed, float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = hash01(seed, ix, iy), b = hash01(seed, ix + 1, iy);
    const float c = hash01(seed, ix, iy + 1), d = hash01(seed, ix + 1, iy + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float fractal_noise(std::uint32_t seed, float x, float y, int octaves) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += value_noise(seed + 101u * o, x, y) * amplitude;
        total += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

float Random::uniform() {
    return static_cast<float>(next() >> 40) / 16777216.f;
}

}  // namespace make_media
