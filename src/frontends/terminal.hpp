// The ncursesw screen: wide characters, colours, mouse presses and resizing. It shows a cell
// buffer (only the cells that changed since the last one) and reads one input event at a time
// without waiting. One terminal per process; it restores the terminal when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "frontends/cell_buffer.hpp"
#include "frontends/keys.hpp"
#include "frontends/layout.hpp"

struct screen;  // ncurses' SCREEN

namespace pig::frontends {

struct TerminalEvent {
    KeyCommand key;
    int mouse_col = -1, mouse_row = -1;  // for Command::mouse
};

class Terminal {
  public:
    // Fails with std::runtime_error when standard input or output is not a terminal.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    CellSize size() const;
    int colors() const { return colors_; }
    // The next input event, if one is waiting. `typing` as for translate_key.
    std::optional<TerminalEvent> poll(bool typing);
    // Copies the buffer to the screen.
    void present(const CellBuffer& buffer);
    // Redraws every cell at the next present (after a resize).
    void invalidate();
    void bell();
    // Called from poll() when the terminal reports that its window gained (true) or lost focus.
    void set_focus_listener(std::function<void(bool)> f) { on_focus_ = std::move(f); }

  private:
    short pair_for(int fg, int bg);
    // The colour pair of a cell's colours; remembered, as the nearest palette entries are
    // costly to find and a screen has few colours.
    short pair_for_colors(engine::Color fg, engine::Color bg);

    ::screen* screen_ = nullptr;
    int colors_ = 0;
    bool has_color_ = false;
    CellBuffer shown_;
    bool valid_ = false;
    std::map<std::pair<int, int>, short> pairs_;
    std::unordered_map<std::uint64_t, short> color_pairs_;
    short next_pair_ = 1;
    std::function<void(bool)> on_focus_;
};

}  // namespace pig::frontends
