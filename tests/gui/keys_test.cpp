// The keyboard in the window, as the window system sends it (SDL key events pushed into the
// queue): the terminal's keys do in the window what their hints say.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/navigazione.hpp"
#include "gui_fixture.hpp"

namespace pig::gui::test {
namespace {

using app::Navigation;

class KeysTest : public GuiTest {
  protected:
    engine::Button& button(const char* name) { return *e.find(name)->get<engine::Button>(); }
    // The match with the roll button unlocked (the turn's banner taken away with the space key).
    void match_ready() {
        Navigation::mono();
        frames(3);
        for (int i = 0; i < 600 && !button("Tira").interactable; ++i) {
            if (i % 3 == 0 && shown("TuoTurno")) key(SDLK_SPACE);
            frame();
        }
        ASSERT_TRUE(button("Tira").interactable);
    }
};

TEST_F(KeysTest, TheTerminalsKeysWorkInTheWindow) {
    struct Case {
        const char* name;
        std::function<void()> before;  // from the menu just opened
        SDL_Keycode key;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"Down then Enter opens the options", [this] { key(SDLK_DOWN); }, SDLK_RETURN,
         [this] { return e.scene_index() == app::scena::opzioni; }},
        {"Enter opens the preselected match", [] {}, SDLK_RETURN,
         [this] { return e.scene_index() == app::scena::mono; }},
        {"q on the options goes back to the menu",
         [this] {
             Navigation::VaiAOpzioni();
             frames(2);
         },
         SDLK_q, [this] { return e.scene_index() == app::scena::prima; }},
        {"r rolls", [this] { match_ready(); }, SDLK_r,
         // Pressed: the buttons lock at once (the die starts once the throw's sound is over).
         [this] { return !button("Tira").interactable; }},
        {"q in the match asks first", [this] { match_ready(); }, SDLK_q,
         [this] {
             return renderer().top_window() != nullptr && e.scene_index() == app::scena::mono;
         }},
        {"Escape answers the question No",
         [this] {
             match_ready();
             key(SDLK_q);
             frames(2);
         },
         SDLK_ESCAPE,
         [this] {
             return renderer().top_window() == nullptr && e.scene_index() == app::scena::mono;
         }},
    };
    open(800, 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.clear();
        reset_class_state();
        // A question left open paused the game; the clock outlives the scenes.
        e.clock().set_time_scale(1);
        start();
        c.before();
        frames(2);
        ASSERT_FALSE(c.done()) << "already so before the key";
        key(c.key);
        bool done = false;
        for (int i = 0; i < 30 && !done; ++i) {
            frame(1.0f / 120);
            done = c.done();
        }
        EXPECT_TRUE(done);
    }
}

}  // namespace
}  // namespace pig::gui::test
