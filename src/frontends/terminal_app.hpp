// The terminal game loop: real time at 60 frames a second. Each frame: read the keys and mouse
// presses, run one engine frame, draw the scene (or ask for a larger window) and show it. While
// the window is too small no engine frame runs and keys are dropped: the match waits.
// Whatever fails inside a frame is logged and the game goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "frontends/controls.hpp"
#include "frontends/renderer.hpp"

namespace pig::frontends {

struct TerminalOptions {
    KeyBindings bindings;
    std::function<void()> on_back;         // the q key
    std::function<bool()> quit_requested;  // ends the loop
    // Objects (names or paths) whose showing rings the terminal bell while bell_enabled() holds.
    std::vector<std::string> bell_objects;
    std::function<bool()> bell_enabled;
    // Objects (names or paths) that are modal windows.
    std::vector<std::string> windows;
    // The request for a larger window, in the player's language.
    std::function<std::string()> too_small_text;
    // The window gained (true) or lost the focus, as the terminal reports it.
    std::function<void(bool)> on_focus;
    bool exit_after_first_frame = false;
    float frames_per_second = 60;
    // Game and real time run this many times faster than the clock on the wall (tests, demos).
    float speed = 1;
};

// Runs until quit_requested() holds. Fails with std::runtime_error when there is no terminal.
void run_terminal(engine::Engine& engine, SpriteTable sprites, const TerminalOptions& options);

// Tells when one of the named objects has just become visible (active in the hierarchy): once
// per showing, and not for an object already visible when its scene started.
class ShowWatch {
  public:
    explicit ShowWatch(std::vector<std::string> names) : names_(std::move(names)) {}
    // Call once per frame; true when an object that was hidden last time is visible now.
    bool update(const engine::Engine& engine);

  private:
    std::vector<std::string> names_;
    std::vector<engine::Handle<engine::GameObject>> visible_;
    std::uint64_t scene_ = 0;
};

// What is drawn when the terminal is below the smallest size.
void draw_too_small(CellBuffer& out, const std::string& text);

}  // namespace pig::frontends
