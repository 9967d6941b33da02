// Typing in the window: a first start asks the age in a text field; characters come as SDL text
// input (as an input method sends them), the keys r, h and q are letters there and press
// nothing, Backspace takes the last one out, and Enter confirms: the age is stored and the menu
// opens.
#include <gtest/gtest.h>

#include <string>

#include "app/navigazione.hpp"
#include "app/scena_eta.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "gui_fixture.hpp"

namespace pig::gui::test {
namespace {

class TypingTest : public GuiTest {
  protected:
    // A printable key as the window system sends it: the key, then its text.
    void type(const std::string& text) {
        for (const char ch : text) {
            const SDL_Keycode sym = static_cast<SDL_Keycode>(ch);
            SDL_Event down{};
            down.type = SDL_KEYDOWN;
            down.key.windowID = SDL_GetWindowID(app->window());
            down.key.state = SDL_PRESSED;
            down.key.keysym.sym = sym;
            down.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
            SDL_PushEvent(&down);
            SDL_Event t{};
            t.type = SDL_TEXTINPUT;
            t.text.windowID = SDL_GetWindowID(app->window());
            t.text.text[0] = ch;
            SDL_PushEvent(&t);
            frame();
        }
    }
};

TEST_F(TypingTest, TheAgeIsTypedIntoItsFieldAndEnterStoresIt) {
    open(800, 480);
    ASSERT_FALSE(engine::settings().has_key("age"));
    e.load_scene_now(app::scena::avvio);
    frames(3);
    ASSERT_EQ(e.scene_index(), app::kScenaEta);
    auto* field = e.find("Campo")->get<engine::InputField>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->focused());

    type("4r");
    EXPECT_EQ(field->text, "4r") << "r is a letter in a field, not the roll key";
    key(SDLK_BACKSPACE);
    frame();
    EXPECT_EQ(field->text, "4");
    type("2");
    key(SDLK_q);  // a key press without text: nothing leaves the screen
    frames(2);
    EXPECT_EQ(e.scene_index(), app::kScenaEta);
    EXPECT_FALSE(app::Navigation::quit_requested());
    const TextRecord* shown = text_of("Campo");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text, "42") << "the field shows what was typed";

    key(SDLK_RETURN);
    frames(3);
    EXPECT_EQ(engine::settings().get_int("age"), 42);
    EXPECT_EQ(e.scene_index(), app::scena::prima);
}

}  // namespace
}  // namespace pig::gui::test
