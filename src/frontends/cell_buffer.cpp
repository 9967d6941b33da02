/*
 * Stores the grid as one row-major vector and draws into it with clipping, so callers may pass
 * rectangles and texts that stick out. A character two columns wide takes two cells, the right one
 * flagged as a continuation. Writing keeps these pairs in step when it overwrites one half, and
 * reading a row back skips the flagged cells.
 */
#include "frontends/cell_buffer.hpp"

#include <algorithm>

#include "frontends/text.hpp"

namespace pig::frontends {

void CellBuffer::resize(CellSize size, engine::Color bg) {
    // Negative sizes count as 0, which gives an empty grid.
    size_ = {std::max(0, size.columns), std::max(0, size.rows)};
    cells_.assign(static_cast<std::size_t>(size_.columns) * static_cast<std::size_t>(size_.rows),
                  Cell{});
    clear(bg);
}

void CellBuffer::clear(engine::Color bg) {
    Cell blank;
    blank.bg = bg;
    std::fill(cells_.begin(), cells_.end(), blank);
}

const Cell& CellBuffer::at(int col, int row) const {
    // No bounds check: the caller must stay inside the grid. With 80 columns, column 5 of row 2 is
    // cell 2 * 80 + 5 = 165.
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns) +
                  static_cast<std::size_t>(col)];
}

Cell& CellBuffer::at(int col, int row) {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(size_.columns) +
                  static_cast<std::size_t>(col)];
}

void CellBuffer::fill(const CellRect& r, engine::Color bg) {
    const CellRect c = clip(r, size_);
    for (int y = c.row; y < c.row + c.height; ++y)
        for (int x = c.col; x < c.col + c.width; ++x) {
            Cell& cell = at(x, y);
            cell = Cell{};
            cell.bg = bg;
        }
}

void CellBuffer::blank(const CellRect& r) {
    const CellRect c = clip(r, size_);
    for (int y = c.row; y < c.row + c.height; ++y)
        for (int x = c.col; x < c.col + c.width; ++x) {
            Cell& cell = at(x, y);
            const engine::Color bg = cell.bg;
            cell = Cell{};
            cell.bg = bg;
        }
}

void CellBuffer::invert(const CellRect& r) {
    const CellRect c = clip(r, size_);
    for (int y = c.row; y < c.row + c.height; ++y)
        for (int x = c.col; x < c.col + c.width; ++x)
            at(x, y).style.reverse = !at(x, y).style.reverse;
}

void CellBuffer::restyle(const CellRect& r, bool reverse, bool dim) {
    const CellRect c = clip(r, size_);
    for (int y = c.row; y < c.row + c.height; ++y)
        for (int x = c.col; x < c.col + c.width; ++x) {
            Cell& cell = at(x, y);
            // Attributes are only added: passing false leaves a cell's reverse or dim as it was.
            cell.style.reverse = cell.style.reverse || reverse;
            cell.style.dim = cell.style.dim || dim;
        }
}

int CellBuffer::put(int col, int row, std::u32string_view text, const Style& style, int clip_col0,
                    int clip_col1) {
    if (row < 0 || row >= size_.rows) return col;
    clip_col0 = std::max(clip_col0, 0);
    clip_col1 = std::min(clip_col1, size_.columns);
    int x = col;
    for (char32_t ch : text) {
        const int w = cell_width(ch);
        if (w == 0) {
            // A combining mark goes over the character before it.
            if (ch >= 0x300 && x - 1 >= clip_col0 && x - 1 < clip_col1) {
                int px = x - 1;
                // Over a wide character the cell before x is its right half, so the mark moves to
                // the left half, the one row_text reads.
                if (at(px, row).continuation && px > 0) --px;
                at(px, row).mark = ch;
            }
            continue;
        }
        if (x >= clip_col1) break;
        // A wide character cut by either edge is left out whole, but x still moves on by 2, so the
        // text after it keeps its column.
        if (x >= clip_col0 && x + w <= clip_col1) {
            Cell& cell = at(x, row);
            // Writing over half of a wide character blanks its other half.
            if (cell.continuation && x > 0) at(x - 1, row).ch = U' ';
            cell.ch = ch;
            cell.mark = 0;
            cell.style = style;
            cell.continuation = false;
            if (w == 2) {
                Cell& right = at(x + 1, row);
                right.ch = U' ';
                right.mark = 0;
                right.style = style;
                right.continuation = true;
            } else if (x + 1 < size_.columns && at(x + 1, row).continuation) {
                // A narrow character has replaced the left half of a wide one; its right half
                // becomes an ordinary space, or row_text would skip that column.
                at(x + 1, row).continuation = false;
                at(x + 1, row).ch = U' ';
            }
        }
        x += w;
    }
    return x;
}

std::string CellBuffer::row_text(int row) const {
    std::u32string line;
    if (row < 0 || row >= size_.rows) return {};
    for (int x = 0; x < size_.columns; ++x) {
        const Cell& c = at(x, row);
        // The wide character already stands for both columns, so a row of 10 cells with one of
        // them yields 9 characters, marks aside.
        if (c.continuation) continue;
        line += c.ch;
        if (c.mark) line += c.mark;
        if (c.style.strike) line += kStrikeMark;
    }
    return encode_utf8(line);
}

std::string CellBuffer::text() const {
    std::string out;
    for (int y = 0; y < size_.rows; ++y) {
        // The line feed goes before each row but the first, so the text does not end with one.
        if (y) out += '\n';
        out += row_text(y);
    }
    return out;
}

}  // namespace pig::frontends
