// The app's scenes in a real window under the test's own Xvfb: a headless engine stepped with a
// fixed frame time, drawn by pig::gui::GuiApp with the options pig-gui plays with, and pressed
// with mouse events pushed into SDL's queue as the window system would send them.
//
// The assets: the build tree's complete folder when it holds the generated pictures, else a
// copy of the source assets with small stand-in pictures the tests make (faces with pips, spin
// frames, textured tables), so that the frontend is tested with pictures either way.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "frontends/gui/gui_app.hpp"
#include "pixels.hpp"

namespace pig::gui::test {

inline constexpr float kFrame = 1.0f / 30;

// The assets folder the tests read (made once per process).
const std::filesystem::path& assets_under_test();
// Where screenshots worth a look are kept (made on first use).
std::filesystem::path artefacts_dir();

// The app's class-wide state back to a fresh run, with an in-memory settings store.
void reset_class_state();

class GuiTest : public testing::Test {
  protected:
    GuiTest();
    ~GuiTest() override;

    // Opens the window (once per test) with pig-gui's options; `tweak` may change them first.
    void open(int w = 800, int h = 480, const std::function<void(GuiOptions&)>& tweak = {});
    // The first screen, as a returning player sees it.
    void start();
    bool frame(float dt = kFrame);
    void frames(int n, float dt = kFrame);
    Shot shot();
    void save(const std::string& name);

    GuiRenderer& renderer() { return app->scene_renderer(); }
    // An object of the scene by name, active in the hierarchy.
    bool shown(const char* name) const {
        const engine::GameObject* o = e.find(name);
        return o && o->active_in_hierarchy();
    }
    const PictureRecord* picture_of(std::string_view object);
    const TextRecord* text_of(std::string_view object);
    // The output pixels of the target whose widget belongs to the object (by name).
    std::optional<SDL_Rect> target_pixels(std::string_view object);
    // The pointer moved to output pixel (px, py).
    void move_pointer(int px, int py);
    // A press and release of the left button at output pixel (px, py).
    void click(int px, int py);
    // A press and release of a key, as the window system sends them.
    void key(SDL_Keycode sym);
    // A click at the centre of the object's target; false when it is no target now.
    bool click_object(std::string_view object);

    engine::Engine e;
    std::optional<GuiApp> app;
};

}  // namespace pig::gui::test
