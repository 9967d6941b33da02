// The game in an SDL2 window. Each frame: the pending window events become the player's commands
// (frontends::Controls, as the terminal's keys do), one engine frame runs, and the scene is drawn
// at the window's pixel size and presented. Whatever fails inside a frame is logged and the game
// goes on.
//
// Input beyond the terminal's: the pointer presses what is under it (mouse or touch, on the
// letterboxed canvas only); a drag of at least 30 canvas units up on the side panel's handle
// opens the panel, down closes it; the wheel steps a drop-down under the pointer and scrolls the
// friends list; the two halves of a drop-down step it back and forth. Characters reach a text
// field only as SDL text input (any script; what an input method composes is shown at the
// caret).
//
// Ownership: the app owns the window, the renderer and the scene renderer, and the SDL video,
// image and font subsystems it started; the engine is the caller's and must outlive it.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "frontends/controls.hpp"
#include "frontends/gui/gui_renderer.hpp"
#include "frontends/terminal_app.hpp"

namespace pig::gui {

// No window can be opened here (no display, no video driver, no font).
class Unavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct GuiOptions {
    frontends::KeyBindings bindings;
    std::vector<std::string> windows;      // modal windows, names or paths
    std::function<void()> on_back;         // q, and Escape where the terminal takes it
    std::function<bool()> quit_requested;  // ends the loop
    // The window's close button; none: the app quits at once.
    std::function<void()> on_close;
    // The window gained (true) or lost the keyboard focus.
    std::function<void(bool)> on_focus;
    // Objects (names or paths) whose showing calls on_bell while bell_enabled() holds (the
    // player's turn: the terminal rings its bell there).
    std::vector<std::string> bell_objects;
    std::function<bool()> bell_enabled;
    std::function<void()> on_bell;
    int window_w = 800;
    int window_h = 480;
    bool fullscreen = false;
    bool exit_after_first_frame = false;
    float speed = 1;
    float frames_per_second = 60;  // the loop's pace where vsync does not hold it
    std::string title = "Pig";
    // The side panel's handle (a drag opens or closes it through its button) and the friends
    // list that the wheel scrolls.
    std::string drag_handle = "GiocatoriOnline/Pannello/Maniglia";
    std::string scroll_list = "Amici/Elenco";
    // Whether the handle's panel is open; none: asked of the panel's own behaviour.
    std::function<bool()> panel_open;
    // The pictures' looks where a PNG is missing (the terminal's table); none: loaded.
    std::optional<frontends::SpriteTable> sprites;
    // The fonts; none: the system's DejaVu fonts (Unavailable when there are none).
    std::optional<FontFiles> fonts;
};

// Canvas units a press must travel on the handle to open or close the panel.
inline constexpr float kDragDistance = 30;
// Canvas units the friends list scrolls for one notch of the wheel.
inline constexpr float kWheelStep = 20;

class GuiApp {
  public:
    // Opens the window and its renderer; Unavailable when that cannot be done here.
    GuiApp(engine::Engine& engine, GuiOptions options);
    ~GuiApp();
    GuiApp(const GuiApp&) = delete;
    GuiApp& operator=(const GuiApp&) = delete;

    // Handles every pending event, runs one engine frame of `dt` seconds (times the speed),
    // draws and presents. False once a quit is asked.
    bool frame(float dt);
    // The real-time loop until a quit is asked (after one frame with exit_after_first_frame).
    void run();

    SDL_Window* window() { return window_; }
    SDL_Renderer* renderer() { return renderer_; }
    GuiRenderer& scene_renderer() { return *scene_; }
    frontends::Controls& controls() { return controls_; }

    // The last frame presented, ARGB8888, w by h output pixels (drawn again to be read).
    std::vector<std::uint32_t> read_pixels(int& w, int& h);
    // The same as a PNG file; fails with std::runtime_error when it cannot be written.
    void save_png(const std::filesystem::path& path);

  private:
    struct Drag {
        engine::Vec2 start;
        bool done = false;  // the panel was opened or closed by it
    };

    // Everything the app opened, in reverse; safe to call twice.
    void close();
    void pump();
    // False when the rest of the queue waits for the next frame.
    bool handle(const SDL_Event& e);
    void key_down(const SDL_KeyboardEvent& k);
    void press(int px, int py);
    void release();
    void motion(int px, int py);
    void wheel(int steps);
    void draw_and_present();
    std::optional<engine::Vec2> pixel_to_canvas(int px, int py) const;
    // Window coordinates (mouse events) to output pixels.
    void window_to_pixels(int wx, int wy, int& px, int& py) const;
    void click_handle();
    bool handle_open() const;
    void update_text_input();

    engine::Engine& engine_;
    GuiOptions options_;
    bool owns_video_ = false, owns_image_ = false, owns_ttf_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<GuiRenderer> scene_;
    frontends::Controls controls_;
    frontends::ShowWatch bell_;
    std::deque<SDL_Event> queue_;
    std::optional<SDL_Event> held_;  // read in the last frame, handled in this one
    std::uint64_t polled_scene_ = 0;
    bool quit_ = false;
    bool text_input_ = false;
    std::optional<Drag> drag_;
    std::optional<engine::Vec2> pointer_;
    engine::Handle<engine::Behaviour> pressed_;
    bool button_held_ = false;
};

}  // namespace pig::gui
