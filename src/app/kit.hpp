// Building blocks of the scenes' design data: rectangles on the 800x480 canvas measured from its
// top left corner, the global-state object every scene holds, texts bound to the text resources
// and buttons with a bound caption.
#pragma once

#include <functional>
#include <string>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "texts/righe.hpp"

namespace pig::app::kit {

// A rectangle whose top left corner is (x, y) below the canvas's (or parent's) top left corner.
engine::RectTransform top_left(float x, float y, float width, float height);
// A rectangle that fills its parent.
engine::RectTransform stretched();

// The scene's global-state object with its global action list; it also keeps the scene's texts
// following a change of language.
VariabiliGlobali& global_state(engine::Engine& e);

// A label on a new child object showing a line of the text resources.
engine::Label& text(engine::GameObject& parent, std::string name, const engine::RectTransform& rect,
                    texts::TextLine line, engine::Color color = engine::Color::white());

// A button on a new child object, its caption bound to a line of the text resources.
engine::Button& button(engine::GameObject& parent, std::string name,
                       const engine::RectTransform& rect, texts::TextLine caption,
                       std::function<void()> on_click);

// The screen's background music (a root "Sottofondo": a looping source and MusicaCasuale, no
// button): a track drawn at random while music is on in the options; it ends with the screen.
void musica(engine::Engine& e);

// Two rows from `y` down, full width: which resource is missing (AvvisoRisorse), empty while
// none is.
void avviso_risorse(engine::GameObject& parent, float y);

}  // namespace pig::app::kit
