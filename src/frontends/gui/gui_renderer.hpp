// Draws the current scene of an engine into an SDL renderer at the output's own pixel size (the
// canvas letterboxed into it), like the terminal's renderer draws cells: every active object in
// tree order, parents under their children, each widget inside the rectangle it covers. It only
// reads widget state; it never changes the scene.
//
//   Image     the PNG of its sprite (cached texture, tinted by its colour); a sprite without a
//             PNG takes the terminal's look (fill, die face, glyphs); no sprite: a fill
//   Label, RichLabel   text wrapped to the box, centred in buttons, shrunk step by step until it
//             fits (down to a minimum size); colour, bold, strike-through
//   Button    normal, hovered, pressed (held under the pointer), locked (greyed); a focus ring
//   Dropdown  caption between arrows;  Toggle  a switch;  InputField  box, placeholder, caret
//   the die   while its Dice rolls: the spin frame right after each face change, and a jiggle
//
// Windows (objects named in set_windows) are modal, with the terminal's semantics: while one is
// shown, only the widgets drawn from the last one shown onwards are targets. Targets are in
// canvas units with rows counted from the top (frontends::CellSize{800, 480}).
//
// Ownership: the renderer owns its textures and fonts; they belong to the SDL_Renderer they were
// made with and are dropped when another one is passed or the renderer goes. TTF_Init must have
// been called before the first draw and TTF_Quit not before the renderer goes.
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "frontends/gui/viewport.hpp"
#include "frontends/layout.hpp"
#include "frontends/renderer.hpp"
#include "frontends/sprites.hpp"

typedef struct _TTF_Font TTF_Font;

namespace pig::gui {

// A text drawn in the last frame, in output pixels: the widget's rectangle and the extent of the
// laid-out text. `fits` is false only when the text is still too big at the smallest size.
struct TextRecord {
    std::string object;
    std::string text;
    SDL_Rect box{};
    SDL_Rect used{};
    bool fits = true;
};

// A picture drawn in the last frame: the sprite shown (a spin frame while the die tumbles), its
// file (empty: no PNG, the terminal's look was drawn) and where, in output pixels.
struct PictureRecord {
    std::string object;
    std::string sprite;
    std::string file;
    SDL_Rect box{};
};

struct FontFiles {
    std::string regular;
    std::string bold;
};

// The DejaVu fonts of the system, found at run time; none when they are missing.
std::optional<FontFiles> find_fonts();

// Canvas units of a label with font_size 0, and the smallest a text is shrunk to (in pixels).
inline constexpr int kDefaultFontSize = 18;
inline constexpr int kMinFontPixels = 6;

class GuiRenderer {
  public:
    GuiRenderer(frontends::SpriteTable sprites, FontFiles fonts);
    ~GuiRenderer();
    GuiRenderer(const GuiRenderer&) = delete;
    GuiRenderer& operator=(const GuiRenderer&) = delete;

    void draw(const engine::Engine& engine, SDL_Renderer* renderer, int pixel_w, int pixel_h);

    const frontends::Targets& targets() const { return targets_; }
    const engine::GameObject* top_window() const { return top_window_.get(); }
    const std::vector<TextRecord>& texts() const { return texts_; }
    const std::vector<PictureRecord>& pictures() const { return picture_records_; }
    const Viewport& viewport() const { return viewport_; }

    void set_windows(std::vector<std::string> names) { windows_ = std::move(names); }

    // Where the pointer is (canvas units, y up; none: outside the canvas) and whether its button
    // is held; `pressed` is the widget the held press began on.
    void set_pointer(std::optional<engine::Vec2> canvas, const engine::Behaviour* pressed) {
        pointer_ = canvas;
        pressed_ = pressed;
    }
    // The text being composed by an input method, shown under the focused field's caret.
    void set_composition(std::string text) { composition_ = std::move(text); }

    // The object (name or path) of a list whose rows scroll inside its area, below its top edge
    // down to the canvas's bottom: rows outside are clipped and are no targets.
    void set_scroll_list(std::string path) { scroll_list_ = std::move(path); }
    // Moves the list's rows up by `canvas_units` (negative: down), kept between the top and the
    // point where the last row is in view.
    void scroll_by(float canvas_units);
    float scroll_offset() const { return scroll_offset_; }
    // Canvas boxes (y up) of the last frame: the scroll list's area, and objects asked for.
    std::optional<frontends::Box> scroll_area() const { return scroll_area_; }
    void watch(std::vector<std::string> paths) { watched_paths_ = std::move(paths); }
    std::optional<frontends::Box> watched_box(std::string_view path) const;

    // Pictures and fonts loaded so far (start-up stays lazy).
    std::size_t loaded_pictures() const { return pictures_.size(); }
    // Drops every texture (the renderer lost them: SDL_RENDER_TARGETS_RESET, device reset).
    void forget_textures();

  private:
    struct TextureDeleter {
        void operator()(SDL_Texture* t) const;
    };
    using Texture = std::unique_ptr<SDL_Texture, TextureDeleter>;
    struct FontDeleter {
        void operator()(TTF_Font* f) const;
    };
    using Font = std::unique_ptr<TTF_Font, FontDeleter>;
    struct Picture {
        Texture texture;
        std::string file;
        int w = 0, h = 0;
        bool opaque = false;  // no pixel lets anything through: copied without blending
    };
    struct CachedText {
        Texture texture;
        int w = 0, h = 0;
        std::uint64_t used = 0;
    };
    // A text wrapped into its box: the size it fits at (or the smallest tried) and its lines.
    struct TextLayout {
        int pixels = 0;
        std::vector<std::string> lines;
        std::vector<int> widths;
        int line_h = 0, widest = 0;
        bool fits = true;
        std::uint64_t used = 0;
    };
    struct TextStyle {
        engine::Color color = engine::Color::white();
        bool bold = false;
        bool strike = false;
        bool centred = false;
        int canvas_size = kDefaultFontSize;
    };

    void reset_device(SDL_Renderer* renderer);
    void draw_object(const engine::GameObject& o, const frontends::Frame& parent,
                     const engine::Behaviour* focus, const engine::Engine& engine);
    void draw_image(const engine::GameObject& o, const engine::Image& image, SDL_Rect r,
                    const engine::Engine& engine);
    void draw_look(const frontends::SpriteLook& look, engine::Color tint_by, SDL_Rect r);
    void draw_text(const std::string& object, const std::string& text, const TextStyle& style,
                   SDL_Rect box, SDL_Rect clip_to);
    void draw_field(const engine::InputField& field, bool focused, SDL_Rect r,
                    const engine::Engine& engine);
    void add_target(const frontends::Box& box, const engine::Behaviour* widget,
                    frontends::Interactive::Kind kind);
    const Picture* picture(const std::string& sprite);
    // The picture already scaled to w by h (large pictures: a 1:1 copy each frame is much
    // cheaper than stretching them again); the picture itself where that cannot be made.
    SDL_Texture* sized(const std::string& sprite, const Picture& p, int w, int h);
    TTF_Font* font(bool bold, int pixels);
    const CachedText* rendered(TTF_Font* f, int pixels, bool bold, const std::string& line);
    int text_width(TTF_Font* f, const std::string& s) const;
    // The layout of a text in a box of room_w by room_h pixels, made once while it is drawn in
    // that box; null when no font opens.
    const TextLayout* layout(const std::string& text, bool bold, int wanted, int room_w,
                             int room_h);
    bool hovered(const frontends::Box& box, const engine::Behaviour* widget) const;

    frontends::SpriteTable sprites_;
    FontFiles font_files_;
    SDL_Renderer* device_ = nullptr;
    Viewport viewport_;
    frontends::Targets targets_;
    frontends::Targets last_targets_;
    std::vector<TextRecord> texts_;
    std::vector<PictureRecord> picture_records_;
    std::vector<std::string> windows_;
    std::vector<const engine::GameObject*> shown_windows_;
    engine::Handle<engine::GameObject> top_window_;
    std::size_t top_window_first_target_ = 0;

    std::optional<engine::Vec2> pointer_;
    const engine::Behaviour* pressed_ = nullptr;
    std::string composition_;

    std::string scroll_list_;
    const engine::GameObject* scroll_object_ = nullptr;  // this frame's, resolved once
    std::uint64_t scroll_scene_ = 0;
    float scroll_offset_ = 0;
    float scroll_max_ = 0;
    std::optional<frontends::Box> scroll_area_;
    std::optional<SDL_Rect> clip_;  // while the scroll list's rows are drawn
    float lowest_row_ = 0;

    std::vector<std::string> watched_paths_;
    std::vector<const engine::GameObject*> watched_objects_;
    std::map<std::string, frontends::Box, std::less<>> watched_boxes_;

    std::map<std::string, Picture, std::less<>> pictures_;  // a null texture: no PNG
    std::map<std::pair<bool, int>, Font> fonts_;
    std::map<std::string, CachedText, std::less<>> text_cache_;
    std::map<std::string, CachedText, std::less<>> sized_cache_;
    std::map<std::string, TextLayout, std::less<>> layouts_;
    std::uint64_t frame_ = 0;
    std::set<std::string, std::less<>> reported_missing_;
    bool reported_font_ = false;

    // The die's last face and when it changed (unscaled game time), for the spin frames.
    struct DieState {
        std::string sprite;
        double changed = -1;
    };
    std::map<const engine::GameObject*, DieState> dice_;
};

}  // namespace pig::gui
