// What the player's keys and clicks do to the scene, apart from any terminal: the terminal turns
// its key codes and mouse events into these calls. Works on the widgets that the last drawn frame
// showed (the renderer's targets), so a click presses what the player saw under the pointer.
//
//   roll, hold        press the match screen's buttons of that name
//   tap               the primary pointer goes down (what the screens wait for)
//   enter             activates the focused widget, else taps
//   next, previous    move the focus between the widgets that can be pressed
//   left, right       move a text field's caret, step the focused drop-down, flip the focused
//                     switch, press a focused button that stands for a value (KeyBindings::
//                     change), else move the focus
//   home, end, delete a text field's caret to its start or end, the character after it out
//   back              the back action (the app decides: the menu, or quit)
//   escape            leaves a text field; else, with a window shown, the back action (the app
//                     answers its question No); else drops the focus, else the back action
//   click(col, row)   presses the widget under the cell and taps there
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "frontends/layout.hpp"
#include "frontends/renderer.hpp"

namespace pig::frontends {

// An object of the scene by name (the first one, depth first) or by path from a root object
// ("Partita/Tira").
engine::GameObject* find_object(const engine::Engine& engine, std::string_view name);

// Names or paths of the screen objects whose buttons the roll and hold keys press (the first one
// found in the scene).
struct KeyBindings {
    std::vector<std::string> roll;
    std::vector<std::string> hold;
    // Objects whose button shows a value that a press changes (the music's on and off): left
    // and right press it as they change a switch.
    std::vector<std::string> change;
};

class Controls {
  public:
    Controls(engine::Engine& engine, KeyBindings bindings, std::function<void()> on_back)
        : engine_(engine), bindings_(std::move(bindings)), on_back_(std::move(on_back)) {}

    // The widgets of the frame last drawn, in drawing order, and the modal window on top of it
    // (none: no window is shown). A window just shown takes the focus for its first text field;
    // a focus left outside the window is dropped. The roll and hold keys press only targets
    // while a window is shown.
    void set_targets(const Targets& targets, CellSize size,
                     const engine::GameObject* window = nullptr);

    // A text field has the focus: printable keys belong to it.
    bool typing() const;

    void roll() { press_named(bindings_.roll); }
    void hold() { press_named(bindings_.hold); }
    void tap();
    void enter();
    void next() { move_focus(+1); }
    void previous() { move_focus(-1); }
    void left();
    void right();
    void home() { field_key(engine::Key::Home); }
    void end() { field_key(engine::Key::End); }
    void delete_forward() { field_key(engine::Key::Delete); }
    void back();
    void escape();
    void click(int col, int row);
    // A printable character: typed into the focused text field.
    void character(char32_t c);
    void backspace();

    // The focused widget when the frame's targets hold it.
    const Interactive* focused() const;

  private:
    // A key for the focused text field; nothing when none has the focus.
    void field_key(engine::Key key);
    bool press_named(const std::vector<std::string>& names);
    void move_focus(int step);
    void change(int step);
    bool changes_value(const Interactive& target) const;
    void activate(const Interactive& target);

    engine::Engine& engine_;
    KeyBindings bindings_;
    std::function<void()> on_back_;
    Targets targets_;
    CellSize size_{};
    engine::Handle<engine::GameObject> window_;
};

}  // namespace pig::frontends
