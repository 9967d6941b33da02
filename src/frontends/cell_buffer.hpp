// An off-screen grid of character cells. The renderer draws a scene into it; a terminal backend
// copies it to the screen, and tests and benchmarks read it directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_object.hpp"
#include "frontends/layout.hpp"

namespace pig::frontends {

// Drawn after a character to strike it through (terminals have no strike-through attribute that
// ncurses can ask for).
inline constexpr char32_t kStrikeMark = U'\u0336';

struct Style {
    engine::Color fg = engine::Color::white();
    bool bold = false;
    bool strike = false;
    bool reverse = false;
    bool dim = false;
    bool operator==(const Style&) const = default;
};

struct Cell {
    char32_t ch = U' ';
    char32_t mark = 0;  // one combining mark drawn over ch, if any
    engine::Color bg = engine::Color::black();
    Style style;
    bool continuation = false;  // right half of a two-cell character
    bool operator==(const Cell&) const = default;
};

class CellBuffer {
  public:
    CellBuffer() = default;
    explicit CellBuffer(CellSize size) { resize(size); }

    CellSize size() const { return size_; }
    // Clears to blank cells on `bg`.
    void resize(CellSize size, engine::Color bg = engine::Color::black());
    void clear(engine::Color bg = engine::Color::black());

    const Cell& at(int col, int row) const;
    Cell& at(int col, int row);
    bool inside(int col, int row) const {
        return col >= 0 && row >= 0 && col < size_.columns && row < size_.rows;
    }

    // Blank cells with this background over the rectangle (clipped).
    void fill(const CellRect& r, engine::Color bg);
    // Blank characters over the rectangle (clipped), keeping the background.
    void blank(const CellRect& r);
    // Flips the cells' reverse video (a caret inside a highlighted field).
    void invert(const CellRect& r);
    // Changes only the style of the cells (focus highlight, dimming).
    void restyle(const CellRect& r, bool reverse, bool dim);
    // Writes a text from (col, row) on the existing background, clipped to [clip_col0, clip_col1);
    // returns the column after the last cell written.
    int put(int col, int row, std::u32string_view text, const Style& style, int clip_col0,
            int clip_col1);
    int put(int col, int row, std::u32string_view text, const Style& style) {
        return put(col, row, text, style, 0, size_.columns);
    }

    // One row as UTF-8, trailing spaces kept (tests, captures).
    std::string row_text(int row) const;
    std::string text() const;  // all rows joined with line feeds

    bool operator==(const CellBuffer&) const = default;

  private:
    CellSize size_{};
    std::vector<Cell> cells_;
};

}  // namespace pig::frontends
