// User-interface widgets. Logic writes their state; renderers read it. Nothing here draws.
// A widget raises its events only while it is alive: a press on a hidden, disabled or dying
// widget does nothing, and a value set on one changes silently.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/input.hpp"

namespace pig::engine {

class Label : public Behaviour {
  public:
    std::string text;
    Color color = Color::white();
    int font_size = 0;  // 0: the renderer's default
};

// Text with a colour and strike-through (the score panel's rows).
class RichLabel : public Behaviour {
  public:
    std::string text;
    Color color = Color::white();
    bool strikethrough = false;
    bool bold = false;
};

// A packaged picture by resource path ("Sfondi/rovere-naturale", "Dadi/3").
class Image : public Behaviour {
  public:
    std::string sprite;
    Color color = Color::white();
};

class Button : public Behaviour {
  public:
    bool interactable = true;
    Event<> on_click;
    // A press by the player: raises on_click when the button can be pressed now.
    bool click();
};

class Dropdown : public Behaviour {
  public:
    std::vector<std::string> options;
    // What is shown for each option when there is one caption per option (a name in the
    // player's language); the options stay the values.
    std::vector<std::string> captions;
    bool interactable = true;
    Event<int> on_value_changed;

    int value() const { return value_; }
    // Selects an option; out-of-range values are clamped. Raises on_value_changed on a change
    // when `notify` and the widget is alive.
    void set_value(int v, bool notify = true);
    const std::string* selected() const;

  private:
    int value_ = 0;
};

class Toggle : public Behaviour {
  public:
    bool interactable = true;
    Event<bool> on_value_changed;

    bool is_on() const { return on_; }
    void set_is_on(bool on, bool notify = true);
    bool click();

  private:
    bool on_ = false;
};

// One line of text typed at a caret. Enter ends the edit (on_end_edit); Escape only leaves the
// field. The caret never splits a code point, also when `text` was changed underneath it.
class InputField : public Behaviour, public TextReceiver {
  public:
    std::string text;  // UTF-8
    std::string placeholder;
    int character_limit = 0;  // 0: none
    bool interactable = true;
    Event<const std::string&> on_value_changed;
    Event<const std::string&> on_end_edit;

    // Takes the focus with the caret after the text.
    void focus();
    bool focused() const;
    void receive_key(const KeyPress& key) override;

    // Byte offset of the caret in `text`, at the start of a code point (the end by default).
    std::size_t caret() const;
    void set_caret(std::size_t byte_offset);

  private:
    std::size_t caret_ = std::string::npos;
};

// Screen-object templates are factories: they build a copy under a parent and return its root.
using Template = std::function<GameObject&(GameObject& parent)>;

std::string utf8_encode(char32_t c);

}  // namespace pig::engine
