// Draws the current scene of an engine into a cell buffer: every active object in tree order
// (parents under their children, later siblings on top), each widget inside the cells its
// rectangle covers. It only reads widget state; it never changes the scene.
//
//   Image     a fill, a die face with pips or a short text, as the sprite table says; an image
//             without a sprite is a fill of its colour. A visible image is opaque: whatever was
//             drawn under its cells is gone (a window hides what it covers)
//   Label, RichLabel   wrapped text, centred in buttons; colour, bold, strike-through
//   Button, Dropdown, Toggle, InputField   their chrome; the focused one reversed, one that
//             cannot be pressed dimmed; the focused text field shows its caret
//
// Windows (objects named in set_windows) are modal: while one is shown, only the widgets drawn
// from the last one shown onwards (its own, and anything drawn over it) are targets.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "frontends/cell_buffer.hpp"
#include "frontends/layout.hpp"
#include "frontends/sprites.hpp"

namespace pig::frontends {

// A widget the player can press or focus.
struct Interactive {
    enum class Kind { button, dropdown, toggle, input };
    engine::Handle<engine::Behaviour> widget;
    Kind kind = Kind::button;
    bool operator==(const Interactive&) const = default;
};
using Targets = std::vector<Target<Interactive>>;

// Colours the renderer uses where a widget gives none.
struct Theme {
    engine::Color background = engine::Color::black();
    engine::Color text = engine::Color::white();
    engine::Color die_pips = engine::Color::black();
};

class SceneRenderer {
  public:
    explicit SceneRenderer(SpriteTable sprites = {}, Theme theme = {})
        : sprites_(std::move(sprites)), theme_(theme) {}

    // Clears `out` and draws the scene on it; afterwards targets() lists the interactive
    // widgets with their cells, in drawing order.
    void draw(const engine::Engine& engine, CellBuffer& out);
    const Targets& targets() const { return targets_; }
    // Names or paths of the objects that are modal windows.
    void set_windows(std::vector<std::string> names) { windows_ = std::move(names); }
    // The window on top in the last frame drawn, if one was shown.
    const engine::GameObject* top_window() const { return top_window_.get(); }

    const SpriteTable& sprites() const { return sprites_; }

  private:
    void draw_object(const engine::GameObject& o, const Frame& parent, CellBuffer& out,
                     const engine::Behaviour* focus);
    void draw_image(const engine::Image& image, const CellRect& cells, CellBuffer& out);
    void draw_text(const std::string& text, const Style& style, const CellRect& cells, bool centred,
                   CellBuffer& out) const;

    SpriteTable sprites_;
    Theme theme_;
    Targets targets_;
    std::vector<std::string> windows_;
    std::vector<const engine::GameObject*> shown_windows_;  // this frame's, resolved once
    engine::Handle<engine::GameObject> top_window_;
    std::size_t top_window_first_target_ = 0;
    CellRect caret_cell_{};  // of the focused field, while its object is drawn
    std::set<std::string, std::less<>> reported_missing_;
};

// Where a one-line text field's caret goes: the first code point shown and the caret's cell,
// so that the caret stays inside `width` cells. `caret` counts code points.
struct FieldView {
    std::size_t first = 0;
    int caret_col = 0;
};
FieldView field_view(std::u32string_view text, std::size_t caret, int width);

// A die face with pips inside the cells (a digit when the cells are too few for pips).
void draw_die(CellBuffer& out, const CellRect& cells, int face, engine::Color body,
              engine::Color pips);

}  // namespace pig::frontends
