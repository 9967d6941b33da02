// Sections: helpers (colours, shapes), fonts and text layout, pictures, the scene walk, widgets.
#include "frontends/gui/gui_renderer.hpp"

#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/resources.hpp"
#include "frontends/controls.hpp"
#include "frontends/text.hpp"
#include "frontends/widget_reading.hpp"
#include "log/log.hpp"
#include "match_screen/dice.hpp"

namespace pig::gui {

using engine::Behaviour;
using engine::Color;
using engine::GameObject;
using frontends::Box;
using frontends::handle_of;
using frontends::in_button;
using frontends::Interactive;
using frontends::tint;
using frontends::usable;

namespace {

// ---- helpers

constexpr frontends::CellSize kCanvasCells{static_cast<int>(frontends::kCanvasWidth),
                                           static_cast<int>(frontends::kCanvasHeight)};
// How long, on the unscaled clock, a rolling die shows its spin picture after each change of face.
// At 60 frames a second that is about four frames.
constexpr double kSpinFrameSeconds = 0.06;

// The blend mode and colour stay set on the renderer until the next call, so both are set together
// here. An opaque colour turns blending off and simply overwrites the pixels.
void set_color(SDL_Renderer* r, Color c) {
    SDL_SetRenderDrawBlendMode(r, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, c.r, c.g, c.b, c.a);
}

// An empty rectangle or a fully transparent colour returns before the renderer's state is touched.
void fill(SDL_Renderer* r, SDL_Rect rect, Color c) {
    if (rect.w <= 0 || rect.h <= 0 || c.a == 0) return;
    set_color(r, c);
    SDL_RenderFillRect(r, &rect);
}

// Draws one-pixel rings from the edge inwards, so the outline never leaves `rect`. A 10 by 4
// rectangle with thickness 3 gets rings of 10x4 and 8x2, then stops because the next would be 6x0.
void outline(SDL_Renderer* r, SDL_Rect rect, Color c, int thickness) {
    if (rect.w <= 0 || rect.h <= 0) return;
    set_color(r, c);
    for (int i = 0; i < thickness && rect.w > 0 && rect.h > 0; ++i) {
        SDL_RenderDrawRect(r, &rect);
        rect = {rect.x + 1, rect.y + 1, rect.w - 2, rect.h - 2};
    }
}

// Draws one horizontal line per pixel row, its half length taken by Pythagoras at the row's
// middle. Radius 2 gives four rows with half lengths of about 1.3, 1.9, 1.9 and 1.3; the fifth row
// lies outside the circle and is skipped.
void fill_circle(SDL_Renderer* r, float cx, float cy, float radius, Color c) {
    if (radius <= 0.5f) return;
    set_color(r, c);
    const int ir = static_cast<int>(std::ceil(radius));
    for (int dy = -ir; dy <= ir; ++dy) {
        const float y = static_cast<float>(dy) + 0.5f;
        // Rows beyond the radius would give a negative number here, and its square root would be
        // NaN; they become zero and are skipped below.
        const float half = std::sqrt(std::max(0.0f, radius * radius - y * y));
        if (half <= 0) continue;
        SDL_RenderDrawLineF(r, cx - half, cy + static_cast<float>(dy), cx + half,
                            cy + static_cast<float>(dy));
    }
}

void fill_rounded(SDL_Renderer* r, SDL_Rect rect, int radius, Color c) {
    if (rect.w <= 0 || rect.h <= 0) return;
    // Half the shorter side is the most a corner can take before the two ends overlap. A radius of
    // exactly half the height gives the pill shape that the toggle's track uses.
    radius = std::clamp(radius, 0, std::min(rect.w, rect.h) / 2);
    if (radius < 2) {
        fill(r, rect, c);
        return;
    }
    set_color(r, c);
    // Row by row, so that a translucent fill is not drawn twice anywhere.
    for (int y = 0; y < rect.h; ++y) {
        int inset = 0;
        // Counted from the nearer of the top and bottom edges, so one formula shapes all four
        // corners. With radius 6 the outermost row has dy 5.5 and is inset by 4 pixels on each
        // side; the sixth row has dy 0.5 and is not inset at all.
        const int from_edge = std::min(y, rect.h - 1 - y);
        if (from_edge < radius) {
            const float dy = static_cast<float>(radius - from_edge) - 0.5f;
            const float rr = static_cast<float>(radius);
            inset =
                static_cast<int>(std::lround(rr - std::sqrt(std::max(0.0f, rr * rr - dy * dy))));
        }
        // SDL draws both end points of a line, hence the -1 on the right.
        SDL_RenderDrawLine(r, rect.x + inset, rect.y + y, rect.x + rect.w - 1 - inset, rect.y + y);
    }
}

// Rectangles that do not overlap give a zero-sized one at `a`'s corner, which `fill` and the like
// then skip.
SDL_Rect intersect(SDL_Rect a, SDL_Rect b) {
    SDL_Rect out{};
    if (!SDL_IntersectRect(&a, &b, &out)) return SDL_Rect{a.x, a.y, 0, 0};
    return out;
}

// Captions keep the full height of small buttons: only the sides are padded.
SDL_Rect inset_x(SDL_Rect r, int by) {
    return SDL_Rect{r.x + by, r.y, std::max(0, r.w - 2 * by), r.h};
}

// A negative `by` grows the rectangle instead. draw_object() uses that to put the focus ring
// outside the widget.
SDL_Rect inset(SDL_Rect r, int by) {
    return SDL_Rect{r.x + by, r.y + by, std::max(0, r.w - 2 * by), std::max(0, r.h - 2 * by)};
}

// The die is the largest square centred in `rect`. In a 120 by 100 rectangle it is 100 wide and
// starts 10 pixels in, with corners of 16, and pips of radius 9 centred at 25, 50 and 75. A face
// outside 1 to 6 leaves the body blank.
void draw_die_face(SDL_Renderer* r, SDL_Rect rect, int face, Color body, Color pips) {
    const int side = std::min(rect.w, rect.h);
    if (side <= 0) return;
    const SDL_Rect sq{rect.x + (rect.w - side) / 2, rect.y + (rect.h - side) / 2, side, side};
    fill_rounded(r, sq, side / 6, body);
    if (face < 1 || face > 6) return;
    const float s = static_cast<float>(side);
    const float pos[3] = {0.25f, 0.5f, 0.75f};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (frontends::die_pip(face, row, col))
                fill_circle(r, static_cast<float>(sq.x) + pos[col] * s,
                            static_cast<float>(sq.y) + pos[row] * s, s * 0.09f, pips);
}

// "Dadi/3" -> 3; 0 for any other sprite.
int face_of(std::string_view sprite) {
    constexpr std::string_view prefix = "Dadi/";
    // The length must match exactly, so a spin picture such as "Dadi/Giro_3" is no face. The same
    // test keeps back() from being called on an empty name.
    if (sprite.size() != prefix.size() + 1 || sprite.substr(0, prefix.size()) != prefix) return 0;
    const char c = sprite.back();
    return c >= '1' && c <= '6' ? c - '0' : 0;
}

// The resource file of a picture: its PNG beside the resource path.
std::optional<std::filesystem::path> locate_picture(std::string_view sprite) {
    return engine::Resources::locate_file(sprite, ".png");
}

}  // namespace

// The first directory that holds the regular font wins. A missing bold file is replaced by the
// regular one, so a returned FontFiles has both paths filled.
std::optional<FontFiles> find_fonts() {
    static constexpr const char* kDirs[] = {"/usr/share/fonts/truetype/dejavu",
                                            "/usr/share/fonts/dejavu",
                                            "/usr/local/share/fonts/dejavu"};
    // With an error code, is_regular_file() reports a directory it cannot look into as "no"
    // instead of throwing.
    std::error_code ec;
    for (const char* dir : kDirs) {
        const std::filesystem::path regular = std::filesystem::path(dir) / "DejaVuSans.ttf";
        const std::filesystem::path bold = std::filesystem::path(dir) / "DejaVuSans-Bold.ttf";
        if (!std::filesystem::is_regular_file(regular, ec)) continue;
        FontFiles f;
        f.regular = regular.string();
        f.bold = std::filesystem::is_regular_file(bold, ec) ? bold.string() : f.regular;
        return f;
    }
    return std::nullopt;
}

void GuiRenderer::TextureDeleter::operator()(SDL_Texture* t) const {
    if (t) SDL_DestroyTexture(t);
}

void GuiRenderer::FontDeleter::operator()(TTF_Font* f) const {
    if (f) TTF_CloseFont(f);
}

GuiRenderer::GuiRenderer(frontends::SpriteTable sprites, FontFiles fonts)
    : sprites_(std::move(sprites)), font_files_(std::move(fonts)) {}

GuiRenderer::~GuiRenderer() = default;

// SDL destroys a renderer's textures together with it, so the cached ones have to be let go while
// the old renderer still exists. Fonts and layouts do not depend on the renderer and stay.
void GuiRenderer::reset_device(SDL_Renderer* renderer) {
    forget_textures();
    device_ = renderer;
}

// Also drops the entries of pictures that failed to load, so each is looked for once more when it
// is next drawn.
void GuiRenderer::forget_textures() {
    pictures_.clear();
    text_cache_.clear();
    sized_cache_.clear();
}

// ---- fonts and text

TTF_Font* GuiRenderer::font(bool bold, int pixels) {
    // Raised before the key is made, so that all sizes below the minimum share one entry.
    pixels = std::max(kMinFontPixels, pixels);
    const auto key = std::make_pair(bold, pixels);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    const std::string& file = bold ? font_files_.bold : font_files_.regular;
    // A font that does not open is stored as a null entry, so the file is not tried again on every
    // frame. The error is logged once for this renderer, whichever font failed first.
    Font f(TTF_OpenFont(file.c_str(), pixels));
    if (!f && !reported_font_) {
        reported_font_ = true;
        log::log_error("gui: font {} does not open: {}", file, TTF_GetError());
    }
    // Sizes come from a few widget sizes times the window's scale: the map stays small, but a
    // window dragged through many sizes should not keep every one.
    if (fonts_.size() > 96) fonts_.clear();
    // The pointer belongs to the map. A later call that adds a size may clear the map and close
    // the font, so callers ask again after anything that may have opened other sizes.
    return fonts_.emplace(key, std::move(f)).first->second.get();
}

// A missing font, an empty string or a failed measurement counts as zero width, so such text is
// taken to fit.
int GuiRenderer::text_width(TTF_Font* f, const std::string& s) const {
    if (!f || s.empty()) return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

// Turns one line of text into a texture, or finds the one made earlier. Each hit renews `used`,
// which keeps the entry through the clearing at the end of draw(). Null means there is nothing to
// draw.
const GuiRenderer::CachedText* GuiRenderer::rendered(TTF_Font* f, int pixels, bool bold,
                                                     const std::string& line) {
    if (!f || line.empty()) return nullptr;
    // Weight, size and text make the key, as in "r16:Pig". The first colon ends the number, so
    // digits or colons in the text cannot make two keys alike.
    std::string key = (bold ? "b" : "r") + std::to_string(pixels) + ":" + line;
    if (auto it = text_cache_.find(key); it != text_cache_.end()) {
        it->second.used = frame_;
        return &it->second;
    }
    // White, coloured at drawing time: one texture serves every colour.
    SDL_Surface* s = TTF_RenderUTF8_Blended(f, line.c_str(), SDL_Color{255, 255, 255, 255});
    if (!s) return nullptr;
    CachedText t;
    t.texture.reset(SDL_CreateTextureFromSurface(device_, s));
    t.w = s->w;
    t.h = s->h;
    t.used = frame_;
    // Freed before the texture is checked, so the surface is released on the failing path too.
    SDL_FreeSurface(s);
    if (!t.texture) return nullptr;
    return &text_cache_.emplace(std::move(key), std::move(t)).first->second;
}

namespace {

// Words of a paragraph wrapped to `width` pixels; a word wider than the line stays whole (the
// text then does not fit at this size).
std::vector<std::string> wrap_pixels(const std::string& text, int width,
                                     const std::function<int(const std::string&)>& measure) {
    // Greedy wrapping: a line takes words for as long as it measures no more than `width`. At 10
    // pixels a character and a width of 70, "uno due tre" becomes "uno due" (exactly 70) and
    // "tre".
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The comparison includes the end, so a text that ends in a newline gets its last empty line,
    // and an empty text gives one empty line.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::string para =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::string line;
        std::size_t i = 0;
        // Tells "no word yet" from "the first word was empty". Without it a leading space would be
        // lost, since splitting " a" gives an empty word and then "a".
        bool any = false;
        while (i <= para.size()) {
            std::size_t sp = para.find(' ', i);
            if (sp == std::string::npos) sp = para.size();
            const std::string word = para.substr(i, sp - i);
            const std::string candidate = line.empty() && !any ? word : line + " " + word;
            // The first word is accepted unmeasured. Otherwise a word that is too wide would push
            // an empty line ahead of itself.
            if (any && measure(candidate) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            any = true;
            i = sp + 1;
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

const GuiRenderer::TextLayout* GuiRenderer::layout(const std::string& text, bool bold, int wanted,
                                                   int room_w, int room_h) {
    // The size and the room are part of the key because both decide the line breaks; a resized
    // window therefore gets new layouts, and the old ones age out in draw().
    std::string key = (bold ? "b" : "r") + std::to_string(wanted) + "@" + std::to_string(room_w) +
                      "x" + std::to_string(room_h) + ":" + text;
    if (auto it = layouts_.find(key); it != layouts_.end()) {
        it->second.used = frame_;
        return &it->second;
    }
    // Text may shrink to two fifths of the wanted size but not below the minimum. From 40 the
    // sizes tried are 40, 36, 32, 28, 25, 22, 19, 17 and 16, if the minimum is no higher than 16.
    const int smallest = std::max(kMinFontPixels, wanted * 2 / 5);
    TextLayout l;
    l.pixels = wanted;
    for (;;) {
        TTF_Font* f = font(bold, l.pixels);
        // Without a font nothing can be measured. Nothing is cached either, so the caller gets
        // null and draws no text.
        if (!f) return nullptr;
        l.lines = wrap_pixels(text, room_w, [&](const std::string& s) { return text_width(f, s); });
        l.line_h = TTF_FontLineSkip(f);
        l.widths.clear();
        for (const auto& line : l.lines) l.widths.push_back(text_width(f, line));
        l.widest = l.widths.empty() ? 0 : *std::max_element(l.widths.begin(), l.widths.end());
        const int total = l.line_h * static_cast<int>(l.lines.size());
        // Both measures must hold: wrapping limits the height's growth only by breaking at spaces,
        // so one long word can still be wider than the room.
        if (l.widest <= room_w && total <= room_h) break;
        // This ends the loop. The layout at the smallest size is kept and used although it does
        // not fit, and is marked so.
        if (l.pixels <= smallest) {
            l.fits = false;
            break;
        }
        // Each step starts the wrapping afresh, as a smaller font may need fewer lines.
        l.pixels = std::max(smallest, l.pixels * 9 / 10);
    }
    l.used = frame_;
    return &layouts_.emplace(std::move(key), std::move(l)).first->second;
}

void GuiRenderer::draw_text(const std::string& object, const std::string& text,
                            const TextStyle& style, SDL_Rect box, SDL_Rect clip_to) {
    if (text.empty()) return;
    // The record is made before anything is drawn, so the text is reported even when no font
    // opens; its used area then stays empty.
    TextRecord rec{object, text, box, SDL_Rect{box.x, box.y, 0, 0}, true};
    const int wanted = scaled(static_cast<float>(style.canvas_size), viewport_, kMinFontPixels);
    // The room is at least one pixel each way, so a collapsed box still yields a layout, though
    // one that does not fit.
    const TextLayout* l = layout(text, style.bold, wanted, std::max(1, box.w), std::max(1, box.h));
    // Asked for again at the size layout() settled on, since trying other sizes may have cleared
    // the font map.
    TTF_Font* f = l ? font(style.bold, l->pixels) : nullptr;
    if (!f) {
        texts_.push_back(rec);
        return;
    }
    rec.fits = l->fits;
    const int total = l->line_h * static_cast<int>(l->lines.size());
    // Lines that do not fit spill over above and below alike, inside the clip.
    int y = box.y + (box.h - total) / 2;
    // The area the lines really take, which may be larger than the box. With a box 20 high and
    // lines totalling 50, it starts 15 pixels above the box and ends 15 below it.
    rec.used =
        SDL_Rect{style.centred ? box.x + (box.w - l->widest) / 2 : box.x, y, l->widest, total};
    SDL_RenderSetClipRect(device_, &clip_to);
    for (std::size_t i = 0; i < l->lines.size(); ++i) {
        const int w = l->widths[i];
        const int x = style.centred ? box.x + (box.w - w) / 2 : box.x;
        if (const CachedText* t = rendered(f, l->pixels, style.bold, l->lines[i])) {
            // The white texture is shared by every place that shows this line at this size, so
            // colour and alpha are set before each copy.
            SDL_SetTextureColorMod(t->texture.get(), style.color.r, style.color.g, style.color.b);
            SDL_SetTextureAlphaMod(t->texture.get(), style.color.a);
            const SDL_Rect dst{x, y, t->w, t->h};
            SDL_RenderCopy(device_, t->texture.get(), nullptr, &dst);
            if (style.strike) {
                // A twelfth of the font size, so 2 pixels at size 30, and never less than one.
                const int thick = std::max(1, l->pixels / 12);
                fill(device_, SDL_Rect{x, y + t->h / 2 - thick / 2, t->w, thick}, style.color);
            }
        }
        y += l->line_h;
    }
    if (clip_)
        SDL_RenderSetClipRect(device_, &*clip_);
    else
        SDL_RenderSetClipRect(device_, nullptr);
    texts_.push_back(std::move(rec));
}

// ---- pictures

namespace {

// Every pixel of an ARGB8888 surface fully opaque.
bool opaque(const SDL_Surface& argb) {
    const auto* row = static_cast<const std::uint8_t*>(argb.pixels);
    // Rows are stepped by the pitch in bytes, because a surface may have padding after its last
    // pixel.
    for (int y = 0; y < argb.h; ++y, row += argb.pitch) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(row);
        for (int x = 0; x < argb.w; ++x)
            if ((px[x] >> 24) != 0xFF) return false;
    }
    return true;
}

}  // namespace

// Loads a picture the first time it is asked for. The entry is kept even when the file is missing
// or does not load, so the disk is not searched on every frame; the caller gets null in both
// cases.
const GuiRenderer::Picture* GuiRenderer::picture(const std::string& sprite) {
    auto it = pictures_.find(sprite);
    if (it == pictures_.end()) {
        Picture p;
        if (const auto file = locate_picture(sprite)) {
            // In the renderer's own 32-bit format: a 24-bit picture would be converted pixel
            // by pixel on every copy.
            if (SDL_Surface* loaded = IMG_Load(file->c_str())) {
                if (SDL_Surface* argb =
                        SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0)) {
                    p.texture.reset(SDL_CreateTextureFromSurface(device_, argb));
                    // Worked out while the pixels are still in memory. draw_image() uses it to
                    // skip blending.
                    p.opaque = opaque(*argb);
                    SDL_FreeSurface(argb);
                }
                SDL_FreeSurface(loaded);
            }
            p.file = file->string();
            if (p.texture) {
                SDL_SetTextureScaleMode(p.texture.get(), SDL_ScaleModeLinear);
                SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_BLEND);
                // The picture's own size, by which sized() sees that no scaling is needed.
                SDL_QueryTexture(p.texture.get(), nullptr, nullptr, &p.w, &p.h);
            } else {
                log::log_error("gui: picture {} does not load: {}", file->string(), IMG_GetError());
            }
        }
        it = pictures_.emplace(sprite, std::move(p)).first;
    }
    return it->second.texture ? &it->second : nullptr;
}

// Gives a large picture already scaled to the size it is drawn at, so that later frames copy it
// pixel for pixel. At 300 by 200 (60000 pixels, below the limit of 65536) the original is
// returned; at 320 by 240 a scaled copy is made, once for each size.
SDL_Texture* GuiRenderer::sized(const std::string& sprite, const Picture& p, int w, int h) {
    constexpr int kLarge = 256 * 256;
    if (w <= 0 || h <= 0 || w * h < kLarge || (w == p.w && h == p.h) ||
        !SDL_RenderTargetSupported(device_))
        return p.texture.get();
    std::string key = sprite + "@" + std::to_string(w) + "x" + std::to_string(h);
    if (auto it = sized_cache_.find(key); it != sized_cache_.end()) {
        it->second.used = frame_;
        return it->second.texture.get();
    }
    Texture target(
        SDL_CreateTexture(device_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h));
    // If the copy cannot be made, the original is drawn and scaled by SDL.
    if (!target) return p.texture.get();
    // The clip in force is noted here and set again after the change of target, so the caller's
    // drawing stays within its area.
    SDL_Rect clip{};
    const bool clipped = SDL_RenderIsClipEnabled(device_);
    if (clipped) SDL_RenderGetClipRect(device_, &clip);
    // Until the target is set back to null, everything is drawn into the new texture and not into
    // the window.
    SDL_SetRenderTarget(device_, target.get());
    SDL_SetRenderDrawBlendMode(device_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(device_, 0, 0, 0, 0);
    SDL_RenderClear(device_);
    // Colour and alpha left on the picture by an earlier draw would otherwise be fixed into the
    // copy.
    SDL_SetTextureColorMod(p.texture.get(), 255, 255, 255);
    SDL_SetTextureAlphaMod(p.texture.get(), 255);
    // Copies colour and alpha as they are. Blending onto the transparent texture would multiply
    // the colour by its alpha here and again on the screen: half-transparent white would be stored
    // as grey and the picture's soft edges would turn dark.
    SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_NONE);
    SDL_RenderCopy(device_, p.texture.get(), nullptr, nullptr);
    // picture() left the texture blending and other draws expect that, so it is put back.
    SDL_SetTextureBlendMode(p.texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetRenderTarget(device_, nullptr);
    SDL_RenderSetClipRect(device_, clipped ? &clip : nullptr);
    SDL_SetTextureBlendMode(target.get(), SDL_BLENDMODE_BLEND);
    // The same entry type as for texts, so draw() can age both caches in one loop.
    CachedText entry;
    entry.texture = std::move(target);
    entry.w = w;
    entry.h = h;
    entry.used = frame_;
    return sized_cache_.emplace(std::move(key), std::move(entry)).first->second.texture.get();
}

// Draws the sprite table's look in place of a picture. `by` is the image's own colour, with which
// the look's colour is tinted.
void GuiRenderer::draw_look(const frontends::SpriteLook& look, Color by, SDL_Rect r) {
    switch (look.kind) {
        case frontends::SpriteLook::Kind::fill:
            fill(device_, r, tint(look.color, by));
            break;
        case frontends::SpriteLook::Kind::die:
            draw_die_face(device_, r, look.face, tint(look.color, by), Color::black());
            break;
        case frontends::SpriteLook::Kind::glyphs: {
            TextStyle st;
            st.color = tint(look.color, by);
            st.centred = true;
            // The glyphs take about 70% of the rectangle's height. draw_text() expects canvas
            // units and scales them itself, so the scale is divided out first: 50 pixels at scale
            // 2 give 17 units.
            st.canvas_size =
                std::max(1, static_cast<int>(static_cast<float>(r.h) / viewport_.scale * 0.7f));
            const std::size_t before = texts_.size();
            draw_text("", look.text, st, r, clip_ ? *clip_ : viewport_.canvas_pixels());
            // The glyphs of a picture are no text of the screen's.
            texts_.resize(before);
            break;
        }
    }
}

void GuiRenderer::draw_image(const GameObject& o, const engine::Image& image, SDL_Rect r,
                             const engine::Engine& engine) {
    // An image without a sprite is a plain rectangle in its colour. One with a sprite is drawn
    // from its PNG or, failing that, from the sprite table's look.
    if (image.color.a == 0) return;
    if (image.sprite.empty()) {
        fill(device_, r, image.color);
        return;
    }
    std::string sprite = image.sprite;
    // The die tumbling: the spin frame right after each new face, and a little shake.
    if (const auto* dice = o.get<Dice>(); dice && !dice->fine && face_of(sprite) != 0) {
        const double now = engine.clock().unscaled_time();
        // Keyed by the object's address. A die seen for the first time has an empty sprite here,
        // so it counts as just changed and starts with a spin frame.
        DieState& state = dice_[&o];
        if (state.sprite != sprite) {
            state.sprite = sprite;
            state.changed = now;
        }
        // Cuts off "Dadi/" and builds the spin picture's name: "Dadi/3" becomes "Dadi/Giro_3".
        if (now - state.changed < kSpinFrameSeconds) sprite = "Dadi/Giro_" + sprite.substr(5);
        // A fortieth of the width, so a die 120 pixels wide moves by up to 3. Sine and cosine run
        // at different rates, which keeps the path from being a plain circle.
        const int amplitude = std::max(1, r.w / 40);
        const double phase = now * 47.0;
        // `r` is this function's own copy: the shake moves the picture but not the box by which
        // presses and hovering are judged.
        r.x += static_cast<int>(std::lround(std::sin(phase) * amplitude));
        r.y += static_cast<int>(std::lround(std::cos(phase * 1.3) * amplitude));
    } else if (dice_.count(&o)) {
        // The die has settled, so its state is dropped and the next roll starts anew.
        dice_.erase(&o);
    }
    auto copy = [&](const Picture& p, const std::string& shown) {
        SDL_Texture* t = sized(shown, p, r.w, r.h);
        SDL_SetTextureColorMod(t, image.color.r, image.color.g, image.color.b);
        SDL_SetTextureAlphaMod(t, image.color.a);
        // Blending an opaque picture changes nothing and costs most of a frame in software.
        const bool blend = !p.opaque || image.color.a < 255;
        // Switched off for this one copy and back on after it, because the texture is cached and
        // may next be drawn with a translucent colour.
        if (!blend) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(device_, t, nullptr, &r);
        if (!blend) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        picture_records_.push_back(PictureRecord{o.name(), shown, p.file, r});
    };
    // A missing spin picture must not bring up the terminal's look, so the face's own picture is
    // tried before giving up.
    if (const Picture* p = picture(sprite)) return copy(*p, sprite);
    if (sprite != image.sprite) {
        // No spin frame: the face itself.
        if (const Picture* p = picture(image.sprite)) return copy(*p, image.sprite);
        sprite = image.sprite;
    }
    // No PNG could be used. The record has an empty file name, which tells it from a drawn
    // picture.
    picture_records_.push_back(PictureRecord{o.name(), sprite, std::string(), r});
    // insert() reports a new entry only the first time, so each missing sprite is logged once and
    // not on every frame.
    if (reported_missing_.insert(sprite).second)
        log::log_error("gui: no picture {}; it takes the terminal's look", sprite);
    if (const frontends::SpriteLook* look = sprites_.find(sprite)) draw_look(*look, image.color, r);
}

// ---- the scene walk

void GuiRenderer::scroll_by(float canvas_units) {
    // A positive amount moves the rows up. The limit is the one measured in the last drawn frame:
    // at offset 40 with a limit of 50, a step of 20 stops at 50.
    scroll_offset_ = std::clamp(scroll_offset_ + canvas_units, 0.0f, scroll_max_);
}

// Answers from the last draw(). An object that was not found, or that lay in an inactive branch,
// has no box.
std::optional<Box> GuiRenderer::watched_box(std::string_view path) const {
    if (auto it = watched_boxes_.find(path); it != watched_boxes_.end()) return it->second;
    return std::nullopt;
}

void GuiRenderer::draw(const engine::Engine& engine, SDL_Renderer* renderer, int pixel_w,
                       int pixel_h) {
    if (renderer != device_) reset_device(renderer);
    ++frame_;
    viewport_ = Viewport::fit(pixel_w, pixel_h);
    // Hovering is judged against the last frame's targets, because this frame's list is still
    // incomplete while widgets are being drawn. They must be moved away before the list is
    // cleared.
    last_targets_ = std::move(targets_);
    targets_.clear();
    texts_.clear();
    picture_records_.clear();
    shown_windows_.clear();
    // Names are looked up once per frame here; the walk then only compares addresses.
    for (const auto& name : windows_)
        if (const GameObject* w = frontends::find_object(engine, name);
            w && w->active_in_hierarchy())
            shown_windows_.push_back(w);
    top_window_ = {};
    top_window_first_target_ = 0;
    // The scroll offset belongs to the old scene. The dice go too, since a new object could get
    // the address of an old one and inherit its state.
    if (engine.scene_generation() != scroll_scene_) {
        scroll_scene_ = engine.scene_generation();
        scroll_offset_ = 0;
        scroll_max_ = 0;
        dice_.clear();
    }
    scroll_object_ = scroll_list_.empty() ? nullptr : frontends::find_object(engine, scroll_list_);
    scroll_area_.reset();
    // Runs parallel to watched_paths_, with a null for a path that is not found, so that one index
    // serves both lists in draw_object().
    watched_objects_.clear();
    watched_boxes_.clear();
    for (const auto& p : watched_paths_)
        watched_objects_.push_back(frontends::find_object(engine, p));

    SDL_RenderSetClipRect(device_, nullptr);
    // The whole output turns black first, including the bars beside the canvas.
    set_color(device_, Color::black());
    SDL_RenderClear(device_);
    const SDL_Rect canvas = viewport_.canvas_pixels();
    SDL_RenderSetClipRect(device_, &canvas);
    // clip_ is set only while the scrolling list's children are drawn; empty means that the canvas
    // is the limit.
    clip_.reset();
    const Behaviour* focus = engine.focus();
    const frontends::Frame frame = frontends::canvas_frame();
    // Roots are drawn in order, so a later one covers an earlier one, and the targets are
    // collected in the same order.
    for (const auto& root : engine.roots()) draw_object(*root, frame, focus, engine);
    SDL_RenderSetClipRect(device_, nullptr);

    // While a modal window shows, the targets recorded before it are dropped, so what lies beneath
    // cannot be pressed. If 12 targets came before the window, the first 12 go. With several
    // windows the one drawn last counts.
    if (top_window_)
        targets_.erase(targets_.begin(),
                       targets_.begin() + static_cast<std::ptrdiff_t>(top_window_first_target_));
    // Texts not drawn for a while are let go.
    for (auto* cache : {&text_cache_, &sized_cache_})
        for (auto it = cache->begin(); it != cache->end();)
            it = frame_ - it->second.used > 2 ? cache->erase(it) : std::next(it);
    // An entry used in frame 10 is kept through frames 11 and 12 and erased at the end of 13. This
    // runs after the walk, so no layout pointer is still in use.
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = frame_ - it->second.used > 2 ? layouts_.erase(it) : std::next(it);
}

void GuiRenderer::add_target(const Box& box, const Behaviour* widget, Interactive::Kind kind) {
    frontends::CellRect cells =
        frontends::clip(frontends::to_cells(box, kCanvasCells, true), kCanvasCells);
    // Inside the scrolling list a target is cut to the visible area. If the area starts at row
    // 100, a target covering rows 90 to 109 keeps only rows 100 to 109.
    if (clip_ && scroll_area_) {
        const frontends::CellRect area = frontends::to_cells(*scroll_area_, kCanvasCells, true);
        const int c0 = std::max(cells.col, area.col), r0 = std::max(cells.row, area.row);
        const int c1 = std::min(cells.col + cells.width, area.col + area.width);
        const int r1 = std::min(cells.row + cells.height, area.row + area.height);
        cells = frontends::CellRect{c0, r0, std::max(0, c1 - c0), std::max(0, r1 - r0)};
    }
    // A row scrolled wholly out of view ends up empty here and cannot be pressed.
    if (cells.empty()) return;
    // The widget is held by a handle and not by a plain pointer, since the targets are used after
    // this frame's walk and into the next draw().
    targets_.push_back(frontends::Target<Interactive>{cells, Interactive{handle_of(widget), kind}});
}

bool GuiRenderer::hovered(const Box& box, const Behaviour* widget) const {
    if (!pointer_) return false;
    const engine::Vec2 p = *pointer_;
    // The far edges are left out, so a pointer on the border of two touching widgets is inside one
    // of them only.
    if (p.x < box.x0 || p.x >= box.x1 || p.y < box.y0 || p.y >= box.y1) return false;
    // Only the widget on top of the last frame's targets under the pointer.
    const int col = static_cast<int>(p.x);
    // Canvas y grows upwards while target rows count down from the top, so a pointer half a unit
    // below the top edge is in row 0.
    const int row = static_cast<int>(frontends::kCanvasHeight - p.y);
    const auto hit = frontends::hit_test(last_targets_, col, row);
    // A widget that has just appeared was no target in the last frame, so it shows as hovered one
    // frame later.
    return hit && hit->widget.get() == widget;
}

void GuiRenderer::draw_object(const GameObject& o, const frontends::Frame& parent,
                              const Behaviour* focus, const engine::Engine& engine) {
    // Returning here skips the children as well, so a hidden object hides its whole branch and
    // leaves no targets.
    if (!o.active_self() || o.destroy_pending()) return;
    if (std::find(shown_windows_.begin(), shown_windows_.end(), &o) != shown_windows_.end()) {
        // The number of targets so far marks where this window's own begin; draw() cuts the list
        // there. A window met later overwrites the mark.
        top_window_ = engine::Handle<GameObject>(const_cast<GameObject*>(&o));
        top_window_first_target_ = targets_.size();
    }
    frontends::Frame frame = frontends::child_frame(parent, o.rect());
    const Box box = frame.canvas();
    const SDL_Rect r = viewport_.to_pixels(box);
    // The same object may be watched under several paths, so the loop does not stop at the first
    // match. Inside the list the box already includes the scroll offset.
    for (std::size_t i = 0; i < watched_objects_.size(); ++i)
        if (watched_objects_[i] == &o) watched_boxes_[watched_paths_[i]] = box;
    // While the list's children are drawn, this keeps the lowest bottom edge among them; y grows
    // upwards, so lowest is smallest. The list measures its scroll range from it afterwards.
    if (clip_) lowest_row_ = std::min(lowest_row_, box.y0);

    const auto* image = o.get<engine::Image>();
    if (usable(image)) draw_image(o, *image, r, engine);
    // A button laid over a picture (a caption on a handle) takes the picture's look.
    const bool has_image =
        image != nullptr || (o.parent() && o.parent()->get<engine::Image>() &&
                             o.parent()->get<engine::Image>()->is_active_and_enabled());
    // The object's widget, remembered until the children are drawn, when the dimming and the focus
    // ring are put on top.
    const Behaviour* interactive = nullptr;
    bool can_press = true;
    const SDL_Rect clip_to = clip_ ? *clip_ : viewport_.canvas_pixels();
    const int pad = scaled(3, viewport_, 1);

    if (const auto* button = o.get<engine::Button>(); usable(button)) {
        interactive = button;
        can_press = button->interactable;
        const bool hover = can_press && hovered(box, button);
        // The pressed look needs the pointer to be still on the button; it goes when the pointer
        // slides off and returns when it comes back.
        const bool pressed = can_press && pressed_ == button && hover;
        // A button without a picture draws its own face; over a picture only a translucent shade
        // is laid, so the picture stays visible.
        if (!has_image) {
            const Color face = pressed ? Color{40, 44, 56, 235}
                               : hover ? Color{92, 100, 124, 235}
                                       : Color{64, 70, 88, 235};
            fill_rounded(device_, r, scaled(6, viewport_, 0), face);
        } else if (pressed) {
            fill_rounded(device_, r, scaled(4, viewport_, 0), Color{0, 0, 0, 80});
        } else if (hover) {
            fill_rounded(device_, r, scaled(4, viewport_, 0), Color{255, 255, 255, 48});
        }
        if (can_press) add_target(box, button, Interactive::Kind::button);
    }
    if (const auto* dd = o.get<engine::Dropdown>(); usable(dd)) {
        interactive = dd;
        can_press = dd->interactable;
        fill_rounded(device_, r, scaled(4, viewport_, 0),
                     hovered(box, dd) ? Color{70, 76, 96, 235} : Color{48, 52, 66, 235});
        const std::string* sel = dd->selected();
        // Captions replace the raw options only when there is one for each option; otherwise the
        // index could run past the captions.
        if (sel && dd->captions.size() == dd->options.size())
            sel = &dd->captions[static_cast<std::size_t>(dd->value())];
        TextStyle st;
        st.centred = true;
        draw_text(o.name(), "◀ " + (sel ? *sel : std::string()) + " ▶", st, inset_x(r, pad),
                  clip_to);
        if (can_press) add_target(box, dd, Interactive::Kind::dropdown);
    }
    if (const auto* tg = o.get<engine::Toggle>(); usable(tg)) {
        interactive = tg;
        can_press = tg->interactable;
        // The track is at most twice as wide as it is high. In a 60 by 40 box the height is 30 * 3
        // / 4 = 22 and the width 44, placed 9 pixels down; the knob's centre is 11 pixels from the
        // end that shows the state.
        const int h = std::max(2, std::min(r.h, r.w / 2) * 3 / 4);
        const int w = std::min(r.w, h * 2);
        const SDL_Rect track{r.x, r.y + (r.h - h) / 2, w, h};
        fill_rounded(device_, track, h / 2,
                     tg->is_on() ? Color{60, 170, 90, 255} : Color{110, 110, 118, 255});
        const float knob_r = static_cast<float>(h) * 0.4f;
        const float kx = tg->is_on() ? static_cast<float>(track.x + track.w) - h / 2.0f
                                     : static_cast<float>(track.x) + h / 2.0f;
        fill_circle(device_, kx, static_cast<float>(track.y) + h / 2.0f, knob_r, Color::white());
        if (can_press) add_target(box, tg, Interactive::Kind::toggle);
    }
    if (const auto* field = o.get<engine::InputField>(); usable(field)) {
        interactive = field;
        can_press = field->interactable;
        draw_field(*field, focus == field, r, engine);
        if (can_press) add_target(box, field, Interactive::Kind::input);
    }

    const bool centred = in_button(o);
    if (const auto* label = o.get<engine::Label>(); usable(label)) {
        TextStyle st;
        st.color = label->color;
        st.canvas_size = label->font_size > 0 ? label->font_size : kDefaultFontSize;
        // A plain label has no weight of its own here: from size 30 up it is drawn bold. A rich
        // label brings its own flag.
        st.bold = label->font_size >= 30;
        st.centred = centred;
        draw_text(o.name(), label->text, st, centred ? inset_x(r, pad) : r, clip_to);
    }
    if (const auto* rich = o.get<engine::RichLabel>(); usable(rich)) {
        TextStyle st;
        st.color = rich->color;
        st.bold = rich->bold;
        st.strike = rich->strikethrough;
        st.centred = centred;
        draw_text(o.name(), rich->text, st, centred ? inset_x(r, pad) : r, clip_to);
    }

    const bool is_list = scroll_object_ == &o;
    if (is_list) {
        // The rows move up by the offset; the area runs from the list's top down to the bottom.
        Box area{box.x0, 0, box.x1, box.y1};
        // The same area is kept twice: in canvas units for cutting the targets, and in pixels for
        // the drawing.
        scroll_area_ = area;
        clip_ = intersect(viewport_.to_pixels(area), viewport_.canvas_pixels());
        SDL_RenderSetClipRect(device_, &*clip_);
        // Changed only after the list's own box was worked out, so the children move and the list
        // itself stays in place.
        frame.placement.origin.y += scroll_offset_;
        // Starts at the top of the area, so a list without children reaches nowhere below it and
        // cannot scroll.
        lowest_row_ = area.y1;
    }
    for (const auto& child : o.children()) draw_object(*child, frame, focus, engine);
    if (is_list) {
        // How far the rows reach below the area (as drawn, with the offset in).
        const float below = scroll_area_->y0 - lowest_row_;
        // Adding the offset back gives the range independent of the current scroll. With an offset
        // of 20 and the lowest row drawn 30 below the area, the limit is 50.
        scroll_max_ = std::max(0.0f, scroll_offset_ + below);
        // When rows have gone and the list is shorter, the offset is pulled back here; the next
        // frame shows it.
        scroll_offset_ = std::min(scroll_offset_, scroll_max_);
        // From here on add_target() stops cutting to the list, as it needs clip_ as well as
        // scroll_area_.
        clip_.reset();
        const SDL_Rect canvas = viewport_.canvas_pixels();
        SDL_RenderSetClipRect(device_, &canvas);
    }

    if (interactive) {
        // Drawn after the children, so the dimming also covers a caption that is a child object.
        if (!can_press) fill_rounded(device_, r, scaled(4, viewport_, 0), Color{20, 20, 24, 150});
        if (interactive == focus)
            outline(device_, inset(r, -scaled(2, viewport_, 1)), Color{250, 210, 60, 255},
                    scaled(2, viewport_, 1));
    }
}

// ---- widgets

void GuiRenderer::draw_field(const engine::InputField& field, bool focused, SDL_Rect r,
                             const engine::Engine& engine) {
    // Draws a one-line field that never wraps. Without the focus it shows the text or the
    // placeholder from its start; with it, the line is shifted to keep the caret in view.
    fill(device_, r, Color{250, 250, 250, 235});
    outline(device_, r, focused ? Color{250, 210, 60, 255} : Color{120, 120, 130, 255}, 1);
    const int pad = scaled(4, viewport_, 1);
    const int edge = std::min(pad, scaled(1, viewport_, 1));
    const SDL_Rect inner{r.x + pad, r.y + edge, std::max(0, r.w - 2 * pad),
                         std::max(0, r.h - 2 * edge)};
    if (inner.w <= 0 || inner.h <= 0) return;
    // The usual size, but no more than nine tenths of the inner height unless the minimum demands
    // it, so that a low field gets smaller letters.
    const int pixels = std::min(scaled(kDefaultFontSize, viewport_, kMinFontPixels),
                                std::max(kMinFontPixels, inner.h * 9 / 10));
    TTF_Font* f = font(false, pixels);
    if (!f) return;
    // Long text is cut at the padding, and also at the list's area when the field is inside it.
    const SDL_Rect clip_to = intersect(inner, clip_ ? *clip_ : viewport_.canvas_pixels());
    const int line_h = TTF_FontHeight(f);
    const int y = inner.y + (inner.h - line_h) / 2;
    auto draw_line = [&](const std::string& s, int x, Color c) {
        // An empty string yields no texture, so callers need not check for it.
        if (const CachedText* t = rendered(f, pixels, false, s)) {
            SDL_SetTextureColorMod(t->texture.get(), c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(t->texture.get(), c.a);
            const SDL_Rect dst{x, y, t->w, t->h};
            SDL_RenderCopy(device_, t->texture.get(), nullptr, &dst);
        }
    };
    TextRecord rec{field.game_object().name(), field.text, r, SDL_Rect{inner.x, y, 0, line_h},
                   true};
    SDL_RenderSetClipRect(device_, &clip_to);
    if (!focused) {
        const bool empty = field.text.empty();
        const std::string& shown = empty ? field.placeholder : field.text;
        draw_line(shown, inner.x, empty ? Color{140, 140, 150, 255} : Color{20, 20, 24, 255});
        // The record holds what is seen, so an empty field is reported with its placeholder.
        rec.text = shown;
        rec.used.w = text_width(f, shown);
        rec.fits = rec.used.w <= inner.w;
    } else {
        // Scrolled so that the caret and what is composed at it stay in view.
        const std::size_t caret = std::min(field.caret(), field.text.size());
        // The caret is a byte position, limited to the text's length just above, because substr()
        // throws when its start lies past the end.
        const std::string before = field.text.substr(0, caret);
        const int caret_w = std::max(1, pixels / 10);
        const int composed_w = text_width(f, composition_);
        // Moves the text left by just as much as is missing. With 90 pixels before the caret, 20
        // composed, a caret of 2 and room for 100, the shift is 12, and the caret ends exactly at
        // the right edge.
        int shift = 0;
        const int before_w = text_width(f, before);
        if (before_w + composed_w + caret_w > inner.w)
            shift = before_w + composed_w + caret_w - inner.w;
        const int x0 = inner.x - shift;
        draw_line(field.text.substr(0, caret), x0, Color{20, 20, 24, 255});
        const int caret_x = x0 + before_w;
        if (!composition_.empty()) {
            draw_line(composition_, caret_x, Color{40, 60, 160, 255});
            fill(device_, SDL_Rect{caret_x, y + line_h - 2, composed_w, 1},
                 Color{40, 60, 160, 255});
        }
        // The rest of the text follows what is being composed, which so opens a gap at the caret
        // without being part of the field's text yet.
        draw_line(field.text.substr(caret), caret_x + composed_w, Color{20, 20, 24, 255});
        // Blinks on real time, so the caret shows in a paused game too.
        const bool on = std::fmod(engine.clock().unscaled_time(), 1.0) < 0.6;
        // Shown for the first 0.6 of each second.
        if (on)
            fill(device_, SDL_Rect{caret_x + composed_w, y, caret_w, line_h},
                 Color{20, 20, 24, 255});
        rec.used = SDL_Rect{x0, y, text_width(f, field.text) + composed_w, line_h};
        rec.fits = true;  // scrolled: it always shows what matters
    }
    // Gives the list's area back to the rows that follow, or the canvas outside the list.
    const SDL_Rect back_to = clip_ ? *clip_ : viewport_.canvas_pixels();
    SDL_RenderSetClipRect(device_, &back_to);
    // A field with neither text nor placeholder leaves no record.
    if (!rec.text.empty()) texts_.push_back(std::move(rec));
}

}  // namespace pig::gui
