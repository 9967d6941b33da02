// The canvas in windows of other shapes: centred with its aspect kept and black bars beside or
// above it, the match screen's buttons where the layout puts them, clicks at those pixels
// pressing them, a window resized while the die rolls, and a window too small to read.
#include "frontends/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/navigazione.hpp"
#include "gui_fixture.hpp"
#include "match_screen/dice.hpp"

namespace pig::gui::test {
namespace {

using app::Navigation;

// Where the canvas must land in a window of w by h pixels, worked out here on its own.
struct Expected {
    double scale, x, y;
    explicit Expected(int w, int h)
        : scale(std::min(w / 800.0, h / 480.0)),
          x((w - 800 * scale) / 2),
          y((h - 480 * scale) / 2) {}
    // A canvas box (y up) in output pixels.
    SDL_Rect pixels(const frontends::Box& b) const {
        const int x0 = static_cast<int>(std::lround(x + b.x0 * scale));
        const int x1 = static_cast<int>(std::lround(x + b.x1 * scale));
        const int y0 = static_cast<int>(std::lround(y + (480 - b.y1) * scale));
        const int y1 = static_cast<int>(std::lround(y + (480 - b.y0) * scale));
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// The canvas box of an object of the scene, from the layout of its rectangles.
frontends::Box layout_box(const engine::GameObject& o) {
    const engine::GameObject* parent = o.parent();
    const frontends::Frame outer =
        parent ? frontends::child_frame(frontends::canvas_frame(), parent->rect())
               : frontends::canvas_frame();
    return frontends::child_frame(outer, o.rect()).canvas();
}

::testing::AssertionResult near(const SDL_Rect& a, const SDL_Rect& b, int by = 2) {
    if (std::abs(a.x - b.x) <= by && std::abs(a.y - b.y) <= by && std::abs(a.w - b.w) <= by &&
        std::abs(a.h - b.h) <= by)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "{" << a.x << "," << a.y << " " << a.w << "x" << a.h << "} vs {" << b.x << "," << b.y
           << " " << b.w << "x" << b.h << "}";
}

// Pixels of the shot outside the canvas that are not black; -1 if there are none to look at.
int lit_bar_pixels(const Shot& s, const SDL_Rect& canvas) {
    int lit = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const SDL_Point p{x, y};
            if (SDL_PointInRect(&p, &canvas)) continue;
            if (!(s.at(x, y) == Rgb{0, 0, 0})) ++lit;
        }
    return lit;
}

class LayoutTest : public GuiTest {
  protected:
    void open_match(int w, int h) {
        open(w, h);
        start();
        Navigation::mono();
        frames(3);
        ASSERT_EQ(e.scene_index(), app::scena::mono);
    }
    engine::Button& button(const char* name) { return *e.find(name)->get<engine::Button>(); }
    Dice& die() { return *e.find("Dado")->get<Dice>(); }
    // Taps (on the score panel) until the roll button can be pressed; false if it never can.
    bool until_roll_unlocked() {
        for (int i = 0; i < 600 && !button("Tira").interactable; ++i) {
            const SDL_Rect c = renderer().viewport().canvas_pixels();
            click(c.x + c.w / 2, c.y + 4);
            frame();
        }
        return button("Tira").interactable;
    }
};

struct Size {
    int w, h;
};

TEST_F(LayoutTest, TheCanvasIsCentredWithItsAspectAndTheButtonsAnswerWhereTheyAreDrawn) {
    for (const Size size : {Size{800, 480}, Size{1280, 720}, Size{600, 800}}) {
        const std::string name = std::to_string(size.w) + "x" + std::to_string(size.h);
        SCOPED_TRACE(name);
        app.reset();
        e.clear();
        reset_class_state();
        open_match(size.w, size.h);
        frame();
        const Expected want(size.w, size.h);
        const Shot s = shot();
        ASSERT_EQ(s.w, size.w);
        ASSERT_EQ(s.h, size.h);
        const SDL_Rect canvas = want.pixels(frontends::Box{0, 0, 800, 480});
        EXPECT_TRUE(near(renderer().viewport().canvas_pixels(), canvas, 1));
        EXPECT_EQ(lit_bar_pixels(s, canvas), 0) << "the bars are black";
        // The canvas reaches its edges: its first and last rows and columns are drawn.
        int dark_edge = 0;
        for (int x = canvas.x; x < canvas.x + canvas.w; ++x)
            dark_edge += s.at(x, canvas.y) == Rgb{0, 0, 0} ? 1 : 0;
        EXPECT_LT(dark_edge, canvas.w / 10) << "the top row of the canvas is drawn";
        save("size-" + name);

        struct Press {
            const char* object;
            int clicks = 0;
        };
        Press presses[] = {{"Tira"}, {"Tieni"}};
        // While the turn's banner is up only it is pressed; once it is gone both buttons are.
        ASSERT_TRUE(until_roll_unlocked());
        for (auto& p : presses) {
            engine::GameObject* o = e.find(p.object);
            ASSERT_NE(o, nullptr);
            const SDL_Rect at = want.pixels(layout_box(*o));
            const auto target = target_pixels(p.object);
            ASSERT_TRUE(target) << p.object << " is a target";
            EXPECT_TRUE(near(*target, at)) << p.object;
            o->get<engine::Button>()->on_click.subscribe([&p] { ++p.clicks; });
        }
        // A click on a bar beside the roll button presses nothing.
        const SDL_Rect roll = want.pixels(layout_box(*e.find("Tira")));
        if (canvas.x > 0) {
            click(canvas.x / 2, roll.y + roll.h / 2);
            frames(2);
            EXPECT_EQ(presses[0].clicks, 0) << "a click on the bar";
        }
        // Roll until a roll leaves the hold button to press (a 1 passes the turn on).
        bool held = false;
        for (int tries = 0; tries < 20 && !held; ++tries) {
            ASSERT_TRUE(until_roll_unlocked());
            const int before = presses[0].clicks;
            click(roll.x + roll.w / 2, roll.y + roll.h / 2);
            frames(2);
            EXPECT_EQ(presses[0].clicks, before + 1) << "the roll button answers its pixels";
            // The roll is over when a button unlocks again (or the turn has passed on).
            for (int i = 0; i < 600 && !button("Tieni").interactable &&
                            !button("Tira").interactable && !e.find("TuoTurno")->active_self();
                 ++i)
                frame();
            if (!button("Tieni").interactable) continue;
            const SDL_Rect hold = want.pixels(layout_box(*e.find("Tieni")));
            click(hold.x + hold.w / 2, hold.y + hold.h / 2);
            frames(2);
            EXPECT_EQ(presses[1].clicks, 1) << "the hold button answers its pixels";
            held = true;
        }
        EXPECT_TRUE(held) << "never a roll that could be held";
    }
}

TEST_F(LayoutTest, AWindowResizedWhileTheDieRollsKeepsTheCanvasFittedAndTheRollEnds) {
    open_match(800, 480);
    ASSERT_TRUE(until_roll_unlocked());
    ASSERT_TRUE(click_object("Tira"));
    for (int i = 0; i < 100 && die().fine; ++i) frame(1.0f / 120);
    ASSERT_FALSE(die().fine) << "the die rolls";
    SDL_SetWindowSize(app->window(), 1280, 720);
    Shot s;
    for (int i = 0; i < 600 && (s.w != 1280 || s.h != 720); ++i) {
        ASSERT_TRUE(frame(1.0f / 120));
        s = shot();
    }
    ASSERT_EQ(s.w, 1280);
    ASSERT_EQ(s.h, 720);
    const SDL_Rect canvas = Expected(1280, 720).pixels(frontends::Box{0, 0, 800, 480});
    EXPECT_TRUE(near(renderer().viewport().canvas_pixels(), canvas, 1));
    EXPECT_EQ(lit_bar_pixels(s, canvas), 0);
    for (int i = 0; i < 60 * 30 && !die().fine; ++i) ASSERT_TRUE(frame());
    EXPECT_TRUE(die().fine) << "the roll ended";
    frame();
    const PictureRecord* p = picture_of("Dado");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(SDL_HasIntersection(&p->box, &canvas));
    const SDL_Rect inside = Expected(1280, 720).pixels(layout_box(*e.find("Dado")));
    EXPECT_TRUE(near(p->box, inside)) << "the die where the layout puts it at the new size";
    save("resized-1280x720");
}

// A window far below the canvas: drawn scaled down, every widget still a target, no crash.
TEST_F(LayoutTest, ATinyWindowStillDrawsTheMatch) {
    open_match(100, 60);
    ASSERT_TRUE(frame());
    const Shot s = shot();
    ASSERT_EQ(s.w, 100);
    ASSERT_EQ(s.h, 60);
    EXPECT_TRUE(near(renderer().viewport().canvas_pixels(), SDL_Rect{0, 0, 100, 60}, 1));
    EXPECT_GT(luminance_spread(s, SDL_Rect{0, 0, 100, 60}), 5.0) << "something is drawn";
    ASSERT_TRUE(until_roll_unlocked());
    EXPECT_TRUE(target_pixels("Tira").has_value());
    EXPECT_TRUE(click_object("Tira"));
    frames(2);
    EXPECT_FALSE(button("Tira").interactable) << "the click rolled the die";
    for (int i = 0; i < 60 * 30 && !die().fine; ++i) ASSERT_TRUE(frame());
    EXPECT_TRUE(die().fine);
}

}  // namespace
}  // namespace pig::gui::test
