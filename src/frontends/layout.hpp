// Where the scene's objects land on a terminal: rectangles laid out on the 800x480 reference
// canvas (y up, origin bottom left, like the screens are designed) and mapped onto character
// cells (row 0 at the top). Pure functions, so they are tested without a terminal.
#pragma once

#include <optional>
#include <vector>

#include "engine/game_object.hpp"

namespace pig::frontends {

inline constexpr float kCanvasWidth = 800;
inline constexpr float kCanvasHeight = 480;
inline constexpr int kMinColumns = 80;
inline constexpr int kMinRows = 24;

// A rectangle on the canvas.
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool operator==(const Box&) const = default;
};

// Maps an object's local coordinates onto the canvas: canvas = origin + scale * local.
struct Placement {
    engine::Vec2 origin{0, 0};
    engine::Vec2 scale{1, 1};
    engine::Vec2 apply(engine::Vec2 p) const {
        return {origin.x + scale.x * p.x, origin.y + scale.y * p.y};
    }
};

// An object's rectangle in its own local coordinates and how those land on the canvas.
struct Frame {
    Box local;  // in the parent's units, before the object's own scale
    Placement placement;
    Box canvas() const;
};

// The frame that the scene's root objects are laid out in: the whole canvas.
Frame canvas_frame();
// The frame of an object with `rect` inside its parent's frame (scale about its pivot).
Frame child_frame(const Frame& parent, const engine::RectTransform& rect);

struct CellSize {
    int columns = 0;
    int rows = 0;
    bool operator==(const CellSize&) const = default;
};

// A block of cells: columns [col, col + width), rows [row, row + height).
struct CellRect {
    int col = 0, row = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool contains(int c, int r) const {
        return c >= col && c < col + width && r >= row && r < row + height;
    }
    bool operator==(const CellRect&) const = default;
};

// The cells a canvas box covers on a terminal of `size` (edges rounded to the nearest cell
// border). With `at_least_one`, a box thinner than a cell still gets the row or column of its
// centre, so that a short text never vanishes. The result may reach outside the terminal.
CellRect to_cells(const Box& box, CellSize size, bool at_least_one = false);
// The part of `r` that lies on a terminal of `size`.
CellRect clip(const CellRect& r, CellSize size);
// The canvas point at the centre of a cell (where a click on that cell lands).
engine::Vec2 cell_to_canvas(int col, int row, CellSize size);

// Whether the terminal is large enough to draw the screens.
bool large_enough(CellSize size);

// Something on screen that can be hit or focused, in drawing order.
template <class T>
struct Target {
    CellRect cells;
    T item;
};

// The topmost (last drawn) target that covers the cell, if any.
template <class T>
std::optional<T> hit_test(const std::vector<Target<T>>& targets, int col, int row) {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it)
        if (it->cells.contains(col, row)) return it->item;
    return std::nullopt;
}

}  // namespace pig::frontends
