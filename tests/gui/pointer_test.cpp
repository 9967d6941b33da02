// The pointer on a drop-down, beyond the terminal's clicks: its left half steps it back, its
// right half forward, and the wheel over it steps it (up: back), wrapping at the ends; the
// choice is stored as the options store it.
#include <gtest/gtest.h>

#include <string>

#include "app/navigazione.hpp"
#include "engine/settings.hpp"
#include "gui_fixture.hpp"

namespace pig::gui::test {
namespace {

// Adds the mouse wheel to the fixture's pointer input. The event is only queued, so a test must
// run frames before it looks at the result.
class PointerTest : public GuiTest {
  protected:
    void wheel(int px, int py, int steps) {
        // The pointer goes first: the wheel event filled in below is given no position of its own.
        move_pointer(px, py);
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = SDL_GetWindowID(app->window());
        w.wheel.y = steps;
        // With the normal direction a positive y means the wheel turned up, away from the user.
        w.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&w);
    }
};

TEST_F(PointerTest, TheHalvesAndTheWheelStepADropDown) {
    enum class Do { left_half, right_half, wheel_up, wheel_down };
    struct Case {
        const char* name;
        Do what;
        int step;
    };
    // The order matters, as each case starts from the value the last one left. The running sum of
    // steps is 1, 2, 1, 2, 1, 0, -1, -2, so from the first option the seventh case wraps to the
    // last.
    const Case cases[] = {
        {"right half", Do::right_half, +1}, {"right half again", Do::right_half, +1},
        {"left half", Do::left_half, -1},   {"wheel down", Do::wheel_down, +1},
        {"wheel up", Do::wheel_up, -1},     {"wheel up again", Do::wheel_up, -1},
        {"left half", Do::left_half, -1},   {"left half round", Do::left_half, -1},
    };
    open(1280, 720);
    start();
    app::Navigation::VaiAOpzioni();
    frames(3);
    auto* sfondo = e.find("ddw_sfondo")->get<engine::Dropdown>();
    ASSERT_NE(sfondo, nullptr);
    const int n = static_cast<int>(sfondo->options.size());
    // With a single option every step would land on the same value and prove nothing.
    ASSERT_GE(n, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = target_pixels("ddw_sfondo");
        ASSERT_TRUE(r);
        const int y = r->y + r->h / 2;
        const int before = sfondo->value();
        switch (c.what) {
            case Do::left_half:
                // A quarter and three quarters of the width fall well inside each half: 50 and 150
                // for a box 200 wide.
                click(r->x + r->w / 4, y);
                break;
            case Do::right_half:
                click(r->x + 3 * r->w / 4, y);
                break;
            case Do::wheel_up:
                wheel(r->x + r->w / 2, y, +1);
                break;
            case Do::wheel_down:
                wheel(r->x + r->w / 2, y, -1);
                break;
        }
        frames(2);
        // The remainder of a negative number is negative in C++, hence the added n: with four
        // options, stepping back from 0 gives -1, then 3, and forward from 3 gives 0.
        const int want = ((before + c.step) % n + n) % n;
        EXPECT_EQ(sfondo->value(), want);
        EXPECT_EQ(engine::settings().get_string("sfondo"),
                  sfondo->options[static_cast<std::size_t>(want)]);
    }
}

}  // namespace
}  // namespace pig::gui::test
