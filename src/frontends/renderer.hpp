// Draws the current scene of an engine into a cell buffer: every active object in tree order
// (parents under their children, later siblings on top), each widget inside the cells its
// rectangle covers. It only reads widget state; it never changes the scene.
//
//   Image     a fill, a die face with pips or a short text, as the sprite table says; an image
//             without a sprite is a fill of its colour
//   Label, RichLabel   wrapped text, centred in buttons; colour, bold, strike-through
//   Button, Dropdown, Toggle, InputField   their chrome; the focused one reversed, one that
//             cannot be pressed dimmed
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
    std::set<std::string, std::less<>> reported_missing_;
};

// A die face with pips inside the cells (a digit when the cells are too few for pips).
void draw_die(CellBuffer& out, const CellRect& cells, int face, engine::Color body,
              engine::Color pips);

}  // namespace pig::frontends
