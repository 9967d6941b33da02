/*
 * Lays rectangles out on the canvas and converts between canvas and terminal cells. Layout runs
 * from the root down: canvas_frame starts it, child_frame derives an object's frame from its
 * parent's, and Frame::canvas gives the box that to_cells rounds. Cells may lie off the terminal
 * until clip cuts them. The two y axes run in opposite directions, so both conversions flip y.
 */
#include "frontends/layout.hpp"

#include <algorithm>
#include <cmath>

namespace pig::frontends {

Box Frame::canvas() const {
    // A negative scale swaps the corners, so they are sorted again to keep x0 <= x1 and y0 <= y1.
    const auto a = placement.apply({local.x0, local.y0});
    const auto b = placement.apply({local.x1, local.y1});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Frame canvas_frame() {
    return Frame{Box{0, 0, kCanvasWidth, kCanvasHeight}, Placement{}};
}

Frame child_frame(const Frame& parent, const engine::RectTransform& rect) {
    const Box& p = parent.local;
    const auto omin = rect.offset_min();
    const auto omax = rect.offset_max();
    Box r{p.x0 + rect.anchor_min.x * p.width() + omin.x,
          p.y0 + rect.anchor_min.y * p.height() + omin.y,
          p.x0 + rect.anchor_max.x * p.width() + omax.x,
          p.y0 + rect.anchor_max.y * p.height() + omax.y};
    // The pivot stays where it is when the object is scaled.
    const engine::Vec2 pivot{r.x0 + rect.pivot.x * r.width(), r.y0 + rect.pivot.y * r.height()};
    const Placement& pp = parent.placement;
    Placement own;
    own.scale = {pp.scale.x * rect.scale.x, pp.scale.y * rect.scale.y};
    // Solved so that the pivot lands where the parent's placement puts it. With a parent at origin
    // 0 and scale 1, a pivot at 100 and an own scale of 0.5, the origin is 50, and 50 + 0.5 * 100
    // is 100 again.
    own.origin = {pp.origin.x + pp.scale.x * pivot.x * (1 - rect.scale.x),
                  pp.origin.y + pp.scale.y * pivot.y * (1 - rect.scale.y)};
    return Frame{r, own};
}

namespace {
int round_cell(float v) {
    return static_cast<int>(std::lround(v));
}
}  // namespace

CellRect to_cells(const Box& box, CellSize size, bool at_least_one) {
    const float cx = static_cast<float>(size.columns) / kCanvasWidth;
    const float cy = static_cast<float>(size.rows) / kCanvasHeight;
    // Edges are rounded, not the width, so boxes that share an edge meet without gap or overlap.
    // At 80 columns, 100..204 becomes columns 10 to 20 and a neighbour from 204 starts at 20.
    int c0 = round_cell(box.x0 * cx);
    int c1 = round_cell(box.x1 * cx);
    // Canvas y grows upwards, rows downwards.
    int r0 = round_cell((kCanvasHeight - box.y1) * cy);
    int r1 = round_cell((kCanvasHeight - box.y0) * cy);
    if (at_least_one) {
        // At 80 columns a box 101..104 rounds to 10 on both sides; its centre, 10.25 columns in,
        // gives it column 10.
        if (c1 <= c0) {
            c0 = static_cast<int>(std::floor((box.x0 + box.x1) / 2 * cx));
            c1 = c0 + 1;
        }
        if (r1 <= r0) {
            r0 = static_cast<int>(std::floor((kCanvasHeight - (box.y0 + box.y1) / 2) * cy));
            r1 = r0 + 1;
        }
    }
    return CellRect{c0, r0, std::max(0, c1 - c0), std::max(0, r1 - r0)};
}

CellRect clip(const CellRect& r, CellSize size) {
    const int c0 = std::clamp(r.col, 0, size.columns);
    const int r0 = std::clamp(r.row, 0, size.rows);
    // The far edge is clamped on its own, so col -3 with width 10 keeps columns 0 to 6 instead of
    // sliding right. A block wholly outside ends up empty.
    const int c1 = std::clamp(r.col + r.width, 0, size.columns);
    const int r1 = std::clamp(r.row + r.height, 0, size.rows);
    return CellRect{c0, r0, std::max(0, c1 - c0), std::max(0, r1 - r0)};
}

engine::Vec2 cell_to_canvas(int col, int row, CellSize size) {
    // A terminal without cells would mean a division by zero below.
    if (size.columns <= 0 || size.rows <= 0) return {0, 0};
    // The half cell aims at the middle: on 80 by 24, cell (0, 0) maps to (5, 470).
    const float x =
        (static_cast<float>(col) + 0.5f) * kCanvasWidth / static_cast<float>(size.columns);
    const float y = kCanvasHeight - (static_cast<float>(row) + 0.5f) * kCanvasHeight /
                                        static_cast<float>(size.rows);
    return {x, y};
}

bool large_enough(CellSize size) {
    return size.columns >= kMinColumns && size.rows >= kMinRows;
}

}  // namespace pig::frontends
