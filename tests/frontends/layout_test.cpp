/*
 * Checks how rectangles given by anchors, pivot, position, size and scale become boxes on an 800
 * by 480 canvas, and how such boxes become terminal cells. The layout cases chain child_frame from
 * the canvas through a parent to a child and compare the result in canvas units. The cell tests
 * start from boxes or cell rectangles directly and cover rounding, clipping, the smallest terminal
 * and which target a click hits. Canvas y grows upwards while rows count downwards, so a row comes
 * from 480 minus y.
 */
#include "frontends/layout.hpp"

#include <gtest/gtest.h>

namespace pig::frontends {
namespace {

using engine::RectTransform;
using engine::Vec2;

RectTransform rect(Vec2 amin, Vec2 amax, Vec2 pivot, Vec2 pos, Vec2 size, Vec2 scale = {1, 1}) {
    RectTransform r;
    r.anchor_min = amin;
    r.anchor_max = amax;
    r.pivot = pivot;
    r.anchored_position = pos;
    r.size_delta = size;
    r.scale = scale;
    return r;
}

struct LayoutCase {
    const char* name;
    RectTransform parent;
    RectTransform child;
    // Corners in canvas units, the lower left first, so y0 is the bottom edge.
    Box expected;
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, ChildLandsOnTheCanvas) {
    const auto& c = GetParam();
    const Frame parent = child_frame(canvas_frame(), c.parent);
    const Box box = child_frame(parent, c.child).canvas();
    EXPECT_NEAR(box.x0, c.expected.x0, 1e-3) << c.name;
    EXPECT_NEAR(box.y0, c.expected.y0, 1e-3) << c.name;
    EXPECT_NEAR(box.x1, c.expected.x1, 1e-3) << c.name;
    EXPECT_NEAR(box.y1, c.expected.y1, 1e-3) << c.name;
}

const RectTransform kFull = rect({0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});

// A size_delta is added to the span between the anchors: with insets, 800 - 20 is 780 wide,
// centred on 400 + 5, so x runs from 15 to 795. Scale works about the pivot and carries down to
// children: the scaled parent starts at (400, 240) with scale 2, so its child at (10, 10), 20
// wide, starts at (420, 260) and is 40 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTest,
    testing::Values(LayoutCase{"stretched to the whole canvas", kFull, kFull, {0, 0, 800, 480}},
                    LayoutCase{"centred with a size",
                               kFull,
                               rect({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}),
                               {350, 190, 450, 290}},
                    LayoutCase{"top left corner, pivot there",
                               kFull,
                               rect({0, 1}, {0, 1}, {0, 1}, {10, -10}, {200, 50}),
                               {10, 420, 210, 470}},
                    LayoutCase{"stretched with insets",
                               kFull,
                               rect({0, 0}, {1, 1}, {0.5f, 0.5f}, {5, 0}, {-20, -40}),
                               {15, 20, 795, 460}},
                    // A score row 50 high under the top edge of a panel that fills the top half.
                    LayoutCase{"row under the top of a panel",
                               rect({0, 0.5f}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}),
                               rect({0, 1}, {1, 1}, {0.5f, 1}, {0, -100}, {0, 50}),
                               {0, 330, 800, 380}},
                    LayoutCase{
                        "scaled twice about its centre",
                        kFull,
                        rect({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {2, 2}),
                        {300, 190, 500, 290}},
                    LayoutCase{"child of a scaled parent is scaled too",
                               rect({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {100, 100}, {2, 2}),
                               rect({0, 0}, {0, 0}, {0, 0}, {10, 10}, {20, 20}),
                               {420, 260, 460, 300}},
                    LayoutCase{"scaled down about its bottom left",
                               kFull,
                               rect({0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 100}, {0.5f, 0.5f}),
                               {100, 100, 200, 150}}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "centred
        // with a size" becomes "centred_with_a_size". Two names that differ only in punctuation
        // would collide.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(CellMapping, BoxesOnAnEightyByTwentyFourTerminal) {
    const CellSize t{80, 24};
    EXPECT_EQ(to_cells({0, 0, 800, 480}, t), (CellRect{0, 0, 80, 24}));
    // Canvas y grows upwards: the top band of the canvas is row 0.
    EXPECT_EQ(to_cells({0, 460, 800, 480}, t), (CellRect{0, 0, 80, 1}));
    EXPECT_EQ(to_cells({0, 0, 800, 20}, t), (CellRect{0, 23, 80, 1}));
    // Edges round to the nearest cell border: rows 0.7 and 3.8 become 1 and 4.
    EXPECT_EQ(to_cells({10, 404, 210, 466}, t), (CellRect{1, 1, 20, 3}));
    // A cell is now 5 by 10 units, so the same box has its edges at rows 1.4 and 7.6, which round
    // to 1 and 8.
    EXPECT_EQ(to_cells({10, 404, 210, 466}, CellSize{160, 48}), (CellRect{2, 1, 40, 7}));
}

TEST(CellMapping, ThinTextBoxesKeepTheRowOfTheirCentre) {
    const CellSize t{80, 24};
    const Box thin{100, 301, 300, 309};  // 0.4 rows high, centred at y 305: row 8
    // The edges lie at rows 8.55 and 8.95 and both round to 9, which leaves no height. The third
    // argument keeps one row, taken from the centre at 8.75 and not from the rounded edge.
    EXPECT_TRUE(to_cells(thin, t).empty());
    EXPECT_EQ(to_cells(thin, t, true), (CellRect{10, 8, 20, 1}));
    const Box narrow{401, 100, 404, 200};
    // The same across: columns 40.1 and 40.4 both round to 40.
    EXPECT_TRUE(to_cells(narrow, t).empty());
    EXPECT_EQ(to_cells(narrow, t, true).width, 1);
    EXPECT_EQ(to_cells(narrow, t, true).col, 40);
}

TEST(CellMapping, ClickOnACellLandsInThatCell) {
    // The box made from the clicked point has no size, so only the centre rule can place it. At
    // 203 by 61 a cell is no whole number of units, which puts the round trip under rounding.
    for (const CellSize size : {CellSize{80, 24}, CellSize{100, 30}, CellSize{203, 61}}) {
        for (int row = 0; row < size.rows; ++row)
            for (int col = 0; col < size.columns; ++col) {
                const auto p = cell_to_canvas(col, row, size);
                const CellRect r = to_cells({p.x, p.y, p.x, p.y}, size, true);
                ASSERT_EQ(r.col, col) << size.columns << "x" << size.rows;
                ASSERT_EQ(r.row, row) << size.columns << "x" << size.rows;
            }
    }
}

TEST(CellMapping, ClipKeepsThePartOnScreen) {
    const CellSize t{80, 24};
    // Cutting off a negative start also shortens the size: columns -5 to 4 leave 0 to 4, five
    // wide.
    EXPECT_EQ(clip({-5, -2, 10, 5}, t), (CellRect{0, 0, 5, 3}));
    EXPECT_EQ(clip({75, 20, 10, 10}, t), (CellRect{75, 20, 5, 4}));
    EXPECT_TRUE(clip({90, 5, 4, 4}, t).empty());
}

TEST(CellMapping, SmallestSize) {
    EXPECT_TRUE(large_enough({80, 24}));
    EXPECT_TRUE(large_enough({200, 60}));
    EXPECT_FALSE(large_enough({79, 24}));
    EXPECT_FALSE(large_enough({80, 23}));
    EXPECT_FALSE(large_enough({0, 0}));
}

TEST(HitTest, TopmostTargetWins) {
    // Listed in drawing order, so the last target that contains the cell wins.
    const std::vector<Target<int>> targets = {
        {{0, 0, 80, 24}, 1},  // a full-screen panel
        {{10, 5, 20, 3}, 2},  // a button on it
        {{15, 6, 4, 1}, 3},   // something drawn over the button
    };
    EXPECT_EQ(hit_test(targets, 0, 0), 1);
    EXPECT_EQ(hit_test(targets, 10, 5), 2);
    EXPECT_EQ(hit_test(targets, 29, 7), 2);
    EXPECT_EQ(hit_test(targets, 30, 7), 1);  // right edge is exclusive
    EXPECT_EQ(hit_test(targets, 16, 6), 3);
    EXPECT_EQ(hit_test(targets, 80, 0), std::nullopt);
    EXPECT_EQ(hit_test(std::vector<Target<int>>{}, 1, 1), std::nullopt);
}

}  // namespace
}  // namespace pig::frontends
