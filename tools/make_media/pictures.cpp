// Sections: dice, spin frames, tables (wood, slate, baize), icons.
#include "pictures.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace make_media {
namespace {

// Paints pictures on float canvases, either by filling shapes or by computing a colour for each
// pixel. A shape is a function giving the signed distance to its edge, negative inside, so shapes
// are joined with min and grown or shrunk by adding a constant. Die pictures start from one shared
// body, which is turned if needed and then laid over a shadow made from its own alpha. Table
// textures set mainly pattern and contrast from fixed seeds, and a last pass over the finished
// canvas gives them their colour. Icons are layered from back to front, so the order of fills
// matters.
constexpr float kPi = 3.14159265358979f;

// Eases from 0 at a to 1 at b with a flat slope at both ends. The two edges must differ, since
// their distance is the divisor.
float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

// Pip centres of a face, as offsets in units of the pip spacing.
std::vector<std::array<int, 2>> pips(int value) {
    // Offsets count y downwards, so {-1, -1} is the top left pip. A value outside 1 to 5 gets the
    // six.
    switch (value) {
        case 1:
            return {{0, 0}};
        case 2:
            return {{-1, -1}, {1, 1}};
        case 3:
            return {{-1, -1}, {0, 0}, {1, 1}};
        case 4:
            return {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        case 5:
            return {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}};
        default:
            return {{-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}};
    }
}

// The die spans 30 to 226 on both axes, and the margin of 30 pixels leaves room for the offset,
// blurred shadow.
constexpr float kCentre = kDieSize / 2.f;
constexpr float kHalf = 98, kCorner = 34;

// The die alone, without its shadow.
Canvas die_body(int value) {
    Canvas c(kDieSize, kDieSize);
    auto body = [](float x, float y) {
        return rounded_box(x, y, kCentre, kCentre, kHalf, kHalf, kCorner);
    };
    const Rgba ivory = rgb(250, 249, 240);
    c.fill(body, [&](float x, float y) {
        // Light from the top left, and a bevel that darkens towards the rim.
        const float light = 1.04f - 0.10f * ((x - kCentre) + (y - kCentre)) / (2 * kHalf);
        // The distance is negated to give the depth below the rim. Brightness is 0.84 at the rim,
        // 0.92 at 3.5 pixels in and full from 14 pixels on.
        const float bevel = 0.84f + 0.16f * std::sqrt(std::clamp(-body(x, y) / 14.f, 0.f, 1.f));
        const float k = light * bevel;
        // The light factor passes 1 towards the top left, where ivory would leave the colour
        // range, so each channel is capped.
        return Rgba{std::min(1.f, ivory.r * k), std::min(1.f, ivory.g * k),
                    std::min(1.f, ivory.b * k), 1.f};
    });
    // The distance lies within this band from -2 to 0, which draws a line two pixels wide just
    // inside the rim.
    c.fill([&](float x, float y) { return std::abs(body(x, y) + 1.f) - 1.f; }, rgb(170, 164, 150));
    const bool ace = value == 1;
    const float r = ace ? 25.f : 17.f, spacing = 56.f;
    const Rgba ink = ace ? rgb(196, 30, 42) : rgb(32, 32, 40);
    for (const auto& p : pips(value)) {
        const float px = kCentre + p[0] * spacing, py = kCentre + p[1] * spacing;
        // A hollow in the face: darker at its top left, where the rim hides the light.
        c.fill([&](float x, float y) { return circle(x, y, px, py, r); },
               [&](float x, float y) {
                   const float t = std::clamp(((x - px) + (y - py)) / (2 * r) + 0.5f, 0.f, 1.f);
                   return mix(scaled(ink, 0.7f), ink, t);
               });
        c.fill([&](float x, float y) { return circle(x, y, px, py, r); },
               [&](float x, float y) {
                   // The darkening starts three pixels inside the pip's edge and is strongest at
                   // the edge, so the middle keeps its ink.
                   const float rim = smoothstep(r - 3, r, std::hypot(x - px, y - py));
                   return Rgba{0, 0, 0, 0.25f * rim};
               });
    }
    return c;
}

// A soft shadow of whatever is opaque in `shape`, below and to the right.
Canvas shadow_of(const Canvas& shape, int dx, int dy, float sigma, float strength) {
    Canvas s(shape.width(), shape.height());
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            // Each target pixel looks back to its source, so positive offsets move the shadow
            // right and down. Sources outside the canvas leave the pixel transparent.
            const int sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= s.width() || sy >= s.height()) continue;
            s.at(x, y) = {0, 0, 0, shape.at(sx, sy).a * strength};
        }
    // The blur needs the whole shifted silhouette, so it runs after the copy.
    s.blur(sigma);
    return s;
}

}  // namespace

Canvas die_face(int value) {
    const Canvas body = die_body(value);
    Canvas c = shadow_of(body, 5, 8, 5.f, 0.45f);
    c.over(body);
    return c;
}

Canvas spin_frame(int value) {
    const Canvas body = die_body(value);
    // Tilted 20..35 degrees, alternately left and right, slightly smaller (farther away while
    // it flies), and blurred along the last 16 degrees of its turn.
    const float tilt = (20.f + 3.f * (value - 1)) * (value % 2 ? 1.f : -1.f) * kPi / 180.f;
    // The trail has the sign of the tilt, so the blur always starts nearer to upright. Face 1
    // sweeps from 4 to 20 degrees, face 2 from -7 to -23.
    const float trail = 16.f * kPi / 180.f * (tilt > 0 ? 1.f : -1.f);
    const float scale = 0.86f;
    constexpr int kSamples = 16;
    Canvas turned(kDieSize, kDieSize);
    for (int y = 0; y < kDieSize; ++y)
        for (int x = 0; x < kDieSize; ++x) {
            // Works backwards from the target pixel's centre to a place on the upright die.
            // Dividing by the scale reaches farther out in the source, which makes the result
            // smaller.
            const float ox = (x + 0.5f - kCentre) / scale, oy = (y + 0.5f - kCentre) / scale;
            Rgba acc;
            float weights = 0;
            for (int i = 0; i < kSamples; ++i) {
                // Dividing by one less than the sample count makes the last sample land exactly on
                // the final tilt.
                const float f = static_cast<float>(i) / (kSamples - 1);
                const float a = tilt - trail * (1 - f);
                const float w = 0.25f + f;  // the latest position shows most
                const float c = std::cos(a), s = std::sin(a);
                // This is the inverse rotation, since it finds the source of a target pixel. With
                // y pointing down, a positive angle turns the die clockwise.
                const Rgba p = body.sample(kCentre + ox * c + oy * s, kCentre - ox * s + oy * c);
                acc = {acc.r + p.r * w, acc.g + p.g * w, acc.b + p.b * w, acc.a + p.a * w};
                weights += w;
            }
            // Weights run from 0.25 to 1.25 and add up to 12. Dividing by their sum keeps areas
            // covered in all samples at full opacity.
            turned.at(x, y) = scaled(acc, 1.f / weights);
        }
    // The shadow is taken after the turn, so it falls the same way for each tilt. It lies farther
    // off, softer and fainter than that of the resting die.
    Canvas c = shadow_of(turned, 7, 11, 7.f, 0.35f);
    c.over(turned);
    return c;
}

namespace {

// Settings of one kind of timber. Plank height is in pixels and ring frequency in rings per pixel,
// so 0.055 gives a ring about every 18 pixels. Waviness is how many rings the noise can shift the
// pattern by per unit of noise.
struct Wood {
    Rgba light, dark;
    float plank_height;
    float ring_frequency;
    float waviness;
    std::uint32_t seed;
};

Rgba wood_at(const Wood& w, int x, int y) {
    // With planks of 120 pixels, row 250 falls in plank 2 at a local height of 10.
    const int plank = static_cast<int>(y / w.plank_height);
    const float ly = y - plank * w.plank_height;
    const std::uint32_t seed = w.seed + 7919u * plank;
    // Each plank is cut from another part of the trunk.
    const float u = x + 900.f * hash01(seed, 1, 0), v = ly + 300.f * hash01(seed, 2, 0);
    // Noise changes far more slowly along x than along y, which stretches the grain lengthwise.
    const float warp = fractal_noise(seed, u * 0.004f, v * 0.02f, 4);
    const float sweep = fractal_noise(seed + 3, u * 0.0015f, v * 0.006f, 3);
    const float rings =
        std::sin((v * w.ring_frequency + warp * w.waviness + sweep * 9.f) * 2 * kPi);
    // Cubing turns a middle value of 0.5 into 0.125, so only the crests of the wave stay dark.
    float late = std::pow(0.5f + 0.5f * rings, 3.f);  // thin dark late-wood lines
    const float fibres = value_noise(seed + 5, u * 0.015f, v * 0.9f);
    // Halving x with integer division gives neighbouring pairs of pixels the same hash, so a pore
    // is two pixels wide.
    const float pores = hash01(seed + 9, x / 2, y) > 0.985f ? 0.5f : 0.f;
    const float tone = 0.8f * hash01(seed, 3, 0);
    float t = std::clamp(0.45f * late + 0.25f * fibres + 0.2f * tone + 0.15f * pores, 0.f, 1.f);
    Rgba c = mix(w.light, w.dark, t);
    // Seams between planks and one butt joint in each.
    const float seam = std::min(ly, w.plank_height - ly);
    const float joint = std::abs(x - (120.f + 560.f * hash01(seed, 4, 0)));
    const float edge = std::min(seam, joint);
    // Shading starts at 0.55 on a seam or joint and is gone 2.5 pixels away.
    c = scaled(c, 0.55f + 0.45f * smoothstep(0.f, 2.5f, edge));
    c.a = 1;
    return c;
}

Rgba slate_at(std::uint32_t seed, int x, int y) {
    const float body = fractal_noise(seed, x * 0.006f, y * 0.006f, 5);
    // The vertical frequency is about 13 times the horizontal one, which draws the layers out
    // sideways.
    const float strata = fractal_noise(seed + 1, x * 0.0015f, y * 0.02f, 4);
    const float grain = hash01(seed + 2, x, y);
    const float speck = hash01(seed + 3, x, y) > 0.996f ? 1.f : 0.f;
    const float k = 0.78f + 0.3f * body + 0.22f * strata + 0.06f * grain + 0.35f * speck;
    const float blue = 0.96f + 0.08f * fractal_noise(seed + 4, x * 0.003f, y * 0.003f, 3);
    return {k, k * (0.98f + 0.02f * blue), k * blue, 1};
}

Rgba baize_at(std::uint32_t seed, int x, int y) {
    // Short fibres lying both ways, a mottled nap, and a darker rim like a lit table.
    const float along = value_noise(seed, x * 0.9f, y * 0.22f);
    const float across = value_noise(seed + 1, x * 0.22f, y * 0.9f);
    const float fuzz = hash01(seed + 2, x, y);
    const float nap = fractal_noise(seed + 3, x * 0.008f, y * 0.008f, 4);
    const float dx = (x - kTableWidth / 2.f) / (kTableWidth / 2.f);
    const float dy = (y - kTableHeight / 2.f) / (kTableHeight / 2.f);
    // The factor is 1 in the centre, about 0.87 at the middle of a side and 0.78 in the corners,
    // where the inner min takes hold.
    const float vignette = 1.f - 0.22f * std::min(1.f, 0.6f * (dx * dx + dy * dy));
    const float k = (0.8f + 0.14f * along + 0.14f * across + 0.1f * fuzz + 0.2f * nap) * vignette;
    return {k, k, k, 1};
}

// Scales each channel so that the picture's mean is the table's colour.
void match_mean(Canvas& c, Rgba target) {
    // Doubles keep the sums exact enough over the hundreds of thousands of pixels of a table.
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            r += c.at(x, y).r;
            g += c.at(x, y).g;
            b += c.at(x, y).b;
        }
    const double n = static_cast<double>(c.width()) * c.height();
    // A channel with mean 0.8 and target 0.4 is halved everywhere. The mean of each channel must
    // be above zero.
    const float kr = static_cast<float>(target.r / (r / n)),
                kg = static_cast<float>(target.g / (g / n)),
                kb = static_cast<float>(target.b / (b / n));
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) {
            Rgba& p = c.at(x, y);
            p = {std::min(1.f, p.r * kr), std::min(1.f, p.g * kg), std::min(1.f, p.b * kb), 1};
        }
}

// The names are also the keys that table_background compares, so a renamed or added entry needs a
// matching branch there.
const Table kTables[] = {
    {"ardesia", rgb(0x3C, 0x46, 0x50)},
    {"noce-scuro", rgb(0x5A, 0x3A, 0x22)},
    {"panno-verde", rgb(0x1F, 0x6B, 0x3A)},
    {"rovere-naturale", rgb(0xC8, 0xA1, 0x65)},
};

}  // namespace

// The array is static, so the caller must not free it.
const Table* tables(int& count) {
    count = static_cast<int>(std::size(kTables));
    return kTables;
}

Canvas table_background(const Table& table) {
    Canvas c(kTableWidth, kTableHeight);
    const std::string name = table.name;
    const Wood walnut{rgb(128, 88, 56), rgb(40, 24, 12), 120.f, 0.055f, 5.f, 4401u};
    const Wood oak{rgb(232, 198, 142), rgb(150, 104, 54), 96.f, 0.035f, 3.f, 1201u};
    for (int y = 0; y < kTableHeight; ++y)
        for (int x = 0; x < kTableWidth; ++x) {
            Rgba p;
            if (name == "noce-scuro") {
                p = wood_at(walnut, x, y);
            } else if (name == "rovere-naturale") {
                p = wood_at(oak, x, y);
            } else if (name == "ardesia") {
                // A name that matches none of the branches gets the baize, which is how
                // panno-verde reaches it.
                p = slate_at(3301u, x, y);
            } else {
                p = baize_at(2201u, x, y);
            }
            c.at(x, y) = p;
        }
    // Needs the complete picture, because the factors come from the mean over all pixels.
    match_mean(c, table.colour);
    return c;
}

namespace {

// Draws a shape with a dark outline so that it reads on light and dark tables alike.
void outlined(Canvas& c, const std::function<float(float, float)>& shape, Rgba colour,
              float outline = 2.f) {
    // Subtracting from the distance widens the shape on all sides. This goes first, so the colour
    // covers all but the rim.
    c.fill([&](float x, float y) { return shape(x, y) - outline; }, rgb(16, 20, 16, 0.85f));
    c.fill(shape, colour);
}

// Joins two note heads, their stems and a beam by taking the smallest distance. The beam rises by
// 4 pixels, as the heads do.
float note_pair(float x, float y) {
    const float tilt = -0.35f;
    float d = ellipse(x, y, 20, 47, 8.5f, 6.f, tilt);
    d = std::min(d, ellipse(x, y, 43, 43, 8.5f, 6.f, tilt));
    d = std::min(d, segment(x, y, 27.5f, 45, 27.5f, 15, 2.f));
    d = std::min(d, segment(x, y, 50.5f, 41, 50.5f, 11, 2.f));
    d = std::min(d, segment(x, y, 27.5f, 16.5f, 50.5f, 12.5f, 3.5f));
    return d;
}

}  // namespace

Canvas icon_music(bool on) {
    Canvas c(kIconSize, kIconSize);
    outlined(c, note_pair, on ? rgb(64, 208, 64) : rgb(128, 128, 128));
    if (!on)
        outlined(
            c, [](float x, float y) { return segment(x, y, 10, 54, 54, 10, 3.5f); },
            rgb(220, 52, 48), 1.5f);
    return c;
}

Canvas icon_friend(bool online) {
    Canvas c(kIconSize, kIconSize);
    const float m = kIconSize / 2.f;
    if (online) {
        outlined(
            c, [&](float x, float y) { return circle(x, y, m, m, 22); }, rgb(64, 208, 64));
        // A highlight at the top left.
        c.fill([&](float x, float y) { return circle(x, y, m - 7, m - 8, 8); },
               [&](float x, float y) {
                   // Equal values in all four channels are white with its alpha already multiplied
                   // in, fading out at the radius of 8.
                   const float t = std::hypot(x - (m - 7), y - (m - 8)) / 8.f;
                   return Rgba{0.45f * (1 - t), 0.45f * (1 - t), 0.45f * (1 - t), 0.45f * (1 - t)};
               });
    } else {
        // Taking the absolute distance turns the circle into a ring, here from radius 15.5 to
        // 22.5.
        outlined(
            c, [&](float x, float y) { return std::abs(circle(x, y, m, m, 19)) - 3.5f; },
            rgb(144, 144, 144));
    }
    return c;
}

Canvas icon_envelope() {
    Canvas c(kIconSize, kIconSize);
    auto paper = [](float x, float y) { return rounded_box(x, y, 32, 33, 27, 19, 4); };
    outlined(c, paper, rgb(250, 250, 250));
    auto flap = [](float x, float y) {
        return std::min(segment(x, y, 8, 18, 32, 37, 2.f), segment(x, y, 32, 37, 56, 18, 2.f));
    };
    c.fill(flap, rgb(110, 112, 124));
    return c;
}

Canvas game_icon() {
    // The desktop icon's die (packaging/pig.svg) at four times its size.
    constexpr float k = kDieSize / 64.f;
    Canvas body(kDieSize, kDieSize);
    auto box = [&](float x, float y) {
        return rounded_box(x, y, 32 * k, 32 * k, 28 * k, 28 * k, 10 * k);
    };
    const Rgba brown = rgb(0x7a, 0x3b, 0x2e);
    // The larger brown box goes first and the cream one on top is smaller by 3 units, which leaves
    // a border 12 pixels wide.
    body.fill([&](float x, float y) { return box(x, y) - 1.5f * k; }, brown);
    body.fill([&](float x, float y) { return box(x, y) + 1.5f * k; }, rgb(0xfd, 0xf6, 0xe3));
    for (const auto& p : pips(5))
        body.fill(
            [&](float x, float y) {
                return circle(x, y, (32 + 12 * p[0]) * k, (32 + 12 * p[1]) * k, 5 * k);
            },
            brown);
    return body;
}

}  // namespace make_media
