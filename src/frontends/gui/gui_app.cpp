// Sections: opening and closing, the frame, events (keys, pointer, wheel), pixels.
#include "frontends/gui/gui_app.hpp"

#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/resources.hpp"
#include "engine/widgets.hpp"
#include "frontends/terminal_config.hpp"
#include "frontends/text.hpp"
#include "log/log.hpp"
#include "ui/messaggio_a_scomparsa.hpp"

namespace pig::gui {

using frontends::Interactive;

namespace {

// One cell per canvas unit, so that Controls and hit_test, which count in columns and rows, can
// take a pointer position given in canvas units.
constexpr frontends::CellSize kCanvasCells{static_cast<int>(frontends::kCanvasWidth),
                                           static_cast<int>(frontends::kCanvasHeight)};

// Canvas y grows upwards and rows count downwards, so y is flipped: the top edge falls in row 0,
// and the bottom edge, one past the last row, is clamped back into it.
void cell_of(engine::Vec2 p, int& col, int& row) {
    col = std::clamp(static_cast<int>(std::floor(p.x)), 0, kCanvasCells.columns - 1);
    row = std::clamp(static_cast<int>(std::floor(frontends::kCanvasHeight - p.y)), 0,
                     kCanvasCells.rows - 1);
}

// The upper edges are left out, so a point on the border shared by two adjoining boxes belongs to
// one of them only.
bool contains(const frontends::Box& b, engine::Vec2 p) {
    return p.x >= b.x0 && p.x < b.x1 && p.y >= b.y0 && p.y < b.y1;
}

// The first button of an object's subtree (the handle's caption carries it).
engine::Button* button_in(engine::GameObject& o) {
    // Depth first, the object itself before its children; null when the subtree has no button.
    if (auto* b = o.get<engine::Button>()) return b;
    for (const auto& child : o.children())
        if (auto* b = button_in(*child)) return b;
    return nullptr;
}

// Keys that end the typing into a field (Controls leaves the field on them).
bool ends_typing(SDL_Keycode k) {
    switch (k) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_ESCAPE:
        case SDLK_TAB:
        case SDLK_UP:
        case SDLK_DOWN:
            return true;
        default:
            return false;
    }
}

// An environment variable that is set but empty counts as not set.
bool set(const char* v) {
    return v && *v;
}

// A subset of what ends typing: Return and Escape are missing because handle() passes those to the
// field at once, while the events named here are held back.
bool moves_focus(const SDL_Event& e) {
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_FINGERDOWN) return true;
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keycode k = e.key.keysym.sym;
    return k == SDLK_TAB || k == SDLK_UP || k == SDLK_DOWN;
}

}  // namespace

// ---- opening and closing

GuiApp::GuiApp(engine::Engine& engine, GuiOptions options)
    : engine_(engine),
      options_(std::move(options)),
      controls_(engine, options_.bindings, options_.on_back),
      bell_(options_.bell_objects) {
    // Looked for before SDL is touched, so a missing font throws with nothing to release.
    std::optional<FontFiles> fonts = options_.fonts ? options_.fonts : find_fonts();
    if (!fonts) throw Unavailable("no font (DejaVuSans.ttf not found)");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // A touch is handled as a touch; the mouse it imitates would press twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Ctrl-C and SIGTERM belong to the game's own handlers (frontends::ExitSignals).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL falls back to drivers that show nothing (offscreen, dummy) where it finds no display;
    // those count only when asked for by name.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool chosen = driver && *driver;
    if (!chosen && !set(std::getenv("DISPLAY")) && !set(std::getenv("WAYLAND_DISPLAY")))
        throw Unavailable("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    // Only the kinds of display the environment names are tried (a Wayland library asked for
    // a display that is not there would write to the player's terminal).
    if (!chosen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER,
                    set(std::getenv("WAYLAND_DISPLAY"))
                        ? (set(std::getenv("DISPLAY")) ? "wayland,x11" : "wayland")
                        : "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw Unavailable(std::string("no display (") + SDL_GetError() + ")");
    // Each owns_ flag is raised only after its library has started, so close() shuts down just
    // what was begun, at whatever step the opening stops.
    owns_video_ = true;
    if (const std::string current = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        !chosen && (current == "offscreen" || current == "dummy")) {
        close();
        throw Unavailable("no display (only the " + current + " video driver works here)");
    }
    // A constructor that throws gets no destructor call, so close() has to run here. The message
    // is put together first, because SDL calls made while closing may replace the error text.
    auto fail = [this](const std::string& what) {
        const std::string message = what + " (" + SDL_GetError() + ")";
        close();
        throw Unavailable(message);
    };
    // Missing PNG support is only logged and the opening goes on; without font rendering it ends.
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0)
        log::log_error("gui: PNG pictures cannot be read: {}", IMG_GetError());
    else
        owns_image_ = true;
    if (TTF_Init() != 0) fail("no font rendering");
    owns_ttf_ = true;

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ =
        SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         std::max(1, options_.window_w), std::max(1, options_.window_h), flags);
    if (!window_) fail("no display");
    SDL_SetWindowMinimumSize(window_, 1, 1);
    // Three attempts, from best to plainest: accelerated with vsync, software with vsync, software
    // alone. The last has no vsync, so run() must be able to pace itself.
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_)
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) fail("no renderer");
    if (SDL_RendererInfo info{}; SDL_GetRendererInfo(renderer_, &info) == 0)
        log::log_info("gui: renderer {}", info.name);
    // The icon is optional: a missing or unreadable picture leaves the window without it and
    // raises nothing.
    if (const auto icon = engine::Resources::root() / "pig.png"; std::filesystem::exists(icon)) {
        if (SDL_Surface* s = IMG_Load(icon.c_str())) {
            SDL_SetWindowIcon(window_, s);
            SDL_FreeSurface(s);
        }
    }
    // Text input stays off until a field takes the focus; update_text_input() turns it on then.
    SDL_StopTextInput();

    // A picture table given in the options is moved out of them, so options_.sprites must not be
    // read after this.
    scene_ = std::make_unique<GuiRenderer>(
        options_.sprites ? std::move(*options_.sprites) : frontends::picture_table(), *fonts);
    scene_->set_windows(options_.windows);
    scene_->set_scroll_list(options_.scroll_list);
    // press() later asks for the handle's box by this same name through watched_box().
    scene_->watch({options_.drag_handle});
    // The scene present now counts as started; only a later change of generation holds input back
    // for a frame.
    polled_scene_ = engine_.scene_generation();
}

GuiApp::~GuiApp() {
    close();
}

// Runs from the destructor and from a failed opening, so each step checks what exists and clears
// it, and a second call does nothing. The order matters: the scene's textures and fonts go first,
// then the renderer, its window, the libraries and last the video subsystem.
void GuiApp::close() {
    if (text_input_) SDL_StopTextInput();
    text_input_ = false;
    scene_.reset();  // its textures go with the renderer, its fonts before TTF_Quit
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (owns_ttf_) TTF_Quit();
    owns_ttf_ = false;
    if (owns_image_) IMG_Quit();
    owns_image_ = false;
    if (owns_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    owns_video_ = false;
}

// ---- the frame

bool GuiApp::frame(float dt) {
    // False tells run() to leave the loop. The same question is put again at the end, so a quit
    // raised during the step does not wait for another frame.
    if (quit_ || (options_.quit_requested && options_.quit_requested())) return false;
    // An exception gives up the rest of this frame only: it is logged and the next frame is tried
    // as usual.
    try {
        pump();
        // A new scene runs its first frame (its behaviours start) before input reaches it.
        const bool scene_started = engine_.scene_generation() == polled_scene_;
        // Example: with 4 remembered and generation 5 now, the events just polled stay in queue_
        // and 5 is remembered; the next frame finds 5 equal to 5 and handles them.
        polled_scene_ = engine_.scene_generation();
        if (scene_started) {
            // The held event was taken off the queue in an earlier frame, so it is older than all
            // that is still queued and goes first.
            if (held_) {
                const SDL_Event e = *held_;
                held_.reset();
                handle(e);
            }
            while (!queue_.empty() && !quit_) {
                const SDL_Event e = queue_.front();
                queue_.pop_front();
                // The events left behind keep their order and are taken up in the next frame,
                // after the engine has stepped.
                if (!handle(e)) break;
            }
        }
        if (quit_) return false;
        engine_.step(dt * options_.speed);
        draw_and_present();
        // The update stands first in the condition so that it runs in each drawn frame, even while
        // the bell is switched off; moved behind bell_enabled it would miss the changes made
        // meanwhile.
        if (bell_.update(engine_) && options_.bell_enabled && options_.bell_enabled() &&
            options_.on_bell)
            options_.on_bell();
    } catch (const std::exception& e) {
        log::log_error("gui: frame failed: {}", e.what());
    }
    return !(quit_ || (options_.quit_requested && options_.quit_requested()));
}

void GuiApp::run() {
    using clock = std::chrono::steady_clock;
    // Rates below one frame a second, zero and negative ones included, count as one, which also
    // rules out a division by zero. At 60 the period is about 16.7 ms.
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1.0f, options_.frames_per_second)));
    auto last = clock::now();
    auto next_frame = last;
    for (;;) {
        const auto now = clock::now();
        // A long stall (the process was suspended) must not fast-forward the game.
        const float dt = std::min(0.25f, std::chrono::duration<float>(now - last).count());
        last = now;
        // The test comes after the call, so exit_after_first_frame still gives one whole frame.
        if (!frame(dt) || options_.exit_after_first_frame) break;
        // Vsync paces the loop where it holds; elsewhere (a virtual display) the clock does.
        next_frame += period;
        // A late frame moves the deadline to the present instead of leaving it behind, so lost
        // time is not made up by a burst of frames. With a 16 ms period, a frame due at 16 but
        // finished at 40 makes the next one due at 56.
        const auto after = clock::now();
        if (next_frame < after) next_frame = after;
        std::this_thread::sleep_until(next_frame);
    }
}

void GuiApp::draw_and_present() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    // pressed_ outlives the press, so it is passed on only while the button is down; the handle
    // gives null once its widget is gone.
    scene_->set_pointer(pointer_, button_held_ ? pressed_.get() : nullptr);
    scene_->draw(engine_, renderer_, w, h);
    // Drawing produces the targets, so they are handed over after it. This comes before
    // update_text_input(), because a window just shown may take the focus for its text field here.
    controls_.set_targets(scene_->targets(), kCanvasCells, scene_->top_window());
    update_text_input();
    SDL_RenderPresent(renderer_);
}

void GuiApp::update_text_input() {
    const bool typing = controls_.typing();
    if (typing && !text_input_) {
        // The input method's candidates open beside the field, not in a corner of the screen.
        for (const auto& t : scene_->targets()) {
            // Only the focused field's target gives the rectangle; its cells become a canvas box
            // again by flipping the rows, so a field at row 10 and 4 high spans from 14 to 10
            // units below the top.
            if (t.item.widget.get() != engine_.focus()) continue;
            const frontends::Box box{
                static_cast<float>(t.cells.col),
                frontends::kCanvasHeight - static_cast<float>(t.cells.row + t.cells.height),
                static_cast<float>(t.cells.col + t.cells.width),
                frontends::kCanvasHeight - static_cast<float>(t.cells.row)};
            // The viewport answers in output pixels, but SDL wants window coordinates. With a
            // window 800 wide and an output of 1600, x = 400 becomes 200.
            SDL_Rect r = scene_->viewport().to_pixels(box);
            int ww = 0, wh = 0, ow = 0, oh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            SDL_GetRendererOutputSize(renderer_, &ow, &oh);
            if (ow > 0 && oh > 0)
                r = SDL_Rect{r.x * ww / ow, r.y * wh / oh, r.w * ww / ow, r.h * wh / oh};
            SDL_SetTextInputRect(&r);
            break;
        }
    }
    // SDL is told only when the state changes. Leaving a field also drops the half-composed text,
    // which would otherwise stay on show.
    if (typing == text_input_) return;
    text_input_ = typing;
    if (typing) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
        scene_->set_composition("");
    }
}

// ---- events

void GuiApp::pump() {
    // New events go behind those left from earlier frames, so the player's order is kept even when
    // handling stopped early.
    SDL_Event e;
    while (SDL_PollEvent(&e)) queue_.push_back(e);
}

// True lets frame() go on to the next event; false ends the handling for this frame, so that the
// engine steps before anything later is looked at.
bool GuiApp::handle(const SDL_Event& e) {
    const bool pointer_press =
        (e.type == SDL_MOUSEBUTTONDOWN && e.button.which != SDL_TOUCH_MOUSEID &&
         e.button.button == SDL_BUTTON_LEFT) ||
        e.type == SDL_FINGERDOWN;
    if (controls_.typing() &&
        (pointer_press || (e.type == SDL_KEYDOWN && ends_typing(e.key.keysym.sym)))) {
        // The characters typed before reach the field in this frame; what moves the focus
        // waits until the field has let go (an Enter right after a name then presses OK).
        if (moves_focus(e)) {
            held_ = e;
        } else {
            key_down(e.key);
        }
        return false;
    }
    switch (e.type) {
        case SDL_QUIT:
            // With a callback the window does not close by itself: the callback decides, and a
            // quit it causes reaches frame() through quit_requested.
            if (options_.on_close)
                options_.on_close();
            else
                quit_ = true;
            return true;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // After these events SDL no longer vouches for what textures hold, so the ones kept by
            // the scene are given up.
            scene_->forget_textures();
            return true;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && options_.on_focus)
                options_.on_focus(true);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && options_.on_focus)
                options_.on_focus(false);
            if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointer_.reset();  // nothing hovered
            return true;  // resized and exposed windows are drawn again every frame anyway
        case SDL_KEYDOWN:
            key_down(e.key);
            return true;
        case SDL_TEXTINPUT:
            if (controls_.typing()) {
                // One event may carry several characters, as from an input method, and the field
                // takes them one code point at a time. The composition is cleared because this
                // text replaces it.
                for (char32_t c : frontends::decode_utf8(e.text.text)) controls_.character(c);
                scene_->set_composition("");
            }
            return true;
        case SDL_TEXTEDITING:
            scene_->set_composition(controls_.typing() ? e.edit.text : "");
            return true;
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
            int px = 0, py = 0;
            window_to_pixels(e.motion.x, e.motion.y, px, py);
            motion(px, py);
            return true;
        }
        case SDL_MOUSEBUTTONDOWN: {
            // Both tests are repeated on release, so a right button let go cannot end a press of
            // the left one.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return true;
            int px = 0, py = 0;
            window_to_pixels(e.button.x, e.button.y, px, py);
            press(px, py);
            return true;
        }
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                return true;
            release();
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION: {
            int w = 0, h = 0;
            // Finger positions are fractions of the window from 0 to 1, so they scale straight to
            // output pixels without window_to_pixels(): 0.5 of 1600 is 800.
            SDL_GetRendererOutputSize(renderer_, &w, &h);
            const int px = static_cast<int>(e.tfinger.x * static_cast<float>(w));
            const int py = static_cast<int>(e.tfinger.y * static_cast<float>(h));
            if (e.type == SDL_FINGERMOTION) {
                motion(px, py);
                return true;
            }
            press(px, py);
            return true;
        }
        case SDL_FINGERUP:
            release();
            return true;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports the opposite sign; turning it back makes positive mean up
            // for wheel(). Purely sideways turns give 0 and are dropped.
            int steps = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps != 0) wheel(steps);
            return true;
        }
        default:
            return true;
    }
}

// Two stages: the first switch holds the keys that work with or without a focused field, and they
// also act on key repeat; the letters and space of the second are commands only outside a field.
void GuiApp::key_down(const SDL_KeyboardEvent& k) {
    const bool typing = controls_.typing();
    const bool shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    switch (k.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            controls_.enter();
            return;
        case SDLK_TAB:
            shift ? controls_.previous() : controls_.next();
            return;
        case SDLK_UP:
            controls_.previous();
            return;
        case SDLK_DOWN:
            controls_.next();
            return;
        case SDLK_LEFT:
            controls_.left();
            return;
        case SDLK_RIGHT:
            controls_.right();
            return;
        case SDLK_ESCAPE:
            controls_.escape();
            return;
        case SDLK_BACKSPACE:
            controls_.backspace();
            return;
        case SDLK_HOME:
            controls_.home();
            return;
        case SDLK_END:
            controls_.end();
            return;
        case SDLK_DELETE:
            controls_.delete_forward();
            return;
        default:
            break;
    }
    // Printable keys are text while a field has the focus: they come as text input.
    if (typing || k.repeat) return;
    // Repeats were filtered out above, so holding down R rolls once, not once per repeat.
    switch (k.keysym.sym) {
        case SDLK_r:
            controls_.roll();
            return;
        case SDLK_h:
            controls_.hold();
            return;
        case SDLK_SPACE:
            controls_.tap();
            return;
        case SDLK_q:
            controls_.back();
            return;
        default:
            return;
    }
}

// Example: in a window 800 wide with 1200 pixels, wx = 200 becomes 300. The product is formed
// before the division to keep the fraction, and a window of size 0 passes the coordinate through
// unchanged.
void GuiApp::window_to_pixels(int wx, int wy, int& px, int& py) const {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    // A high-density display has more pixels than window coordinates.
    px = ww > 0 ? static_cast<int>(static_cast<long>(wx) * ow / ww) : wx;
    py = wh > 0 ? static_cast<int>(static_cast<long>(wy) * oh / wh) : wy;
}

std::optional<engine::Vec2> GuiApp::pixel_to_canvas(int px, int py) const {
    return scene_->viewport().to_canvas(px, py);
}

// Follows the hover and an open drag. Distance counts from where the press began, and `done` lets
// one drag press the handle at most once, however far it goes on. Over the bars there is no canvas
// position, so the drag merely pauses.
void GuiApp::motion(int px, int py) {
    pointer_ = pixel_to_canvas(px, py);
    if (!drag_ || drag_->done || !pointer_) return;
    const float dy = pointer_->y - drag_->start.y;  // canvas y grows upwards
    // Direction and state must fit: upwards acts only on a closed panel, downwards only on an open
    // one, so a drag cannot toggle the wrong way.
    if (dy >= kDragDistance && !handle_open()) {
        click_handle();
        drag_->done = true;
    } else if (dy <= -kDragDistance && handle_open()) {
        click_handle();
        drag_->done = true;
    }
}

void GuiApp::press(int px, int py) {
    const auto p = pixel_to_canvas(px, py);
    pointer_ = p;
    if (!p) return;  // on the bars: nothing
    button_held_ = true;
    int col = 0, row = 0;
    cell_of(*p, col, row);
    const auto hit = frontends::hit_test(scene_->targets(), col, row);
    // Remembered only so that the widget can be drawn pressed; a press on empty canvas stores an
    // empty handle.
    pressed_ = hit ? hit->widget : engine::Handle<engine::Behaviour>{};
    // A press on the handle waits: a drag opens or closes the panel, a tap presses it.
    const engine::Behaviour* widget = hit ? hit->widget.get() : nullptr;
    const engine::GameObject* handle_object =
        widget ? frontends::find_object(engine_, options_.drag_handle) : nullptr;
    // The button hit must be the handle itself or its direct child, so a widget drawn over the
    // handle still gets its own press. handle_object is non-null only when there is a hit with a
    // live widget, which lets the later terms use both.
    if (const auto handle = scene_->watched_box(options_.drag_handle);
        handle && handle_object && contains(*handle, *p) &&
        hit->kind == Interactive::Kind::button &&
        (&widget->game_object() == handle_object ||
         widget->game_object().parent() == handle_object)) {
        // Nothing is pressed yet: motion() may turn this into a drag, and release() clicks if it
        // did not.
        drag_ = Drag{*p, false};
        return;
    }
    if (hit && hit->kind == Interactive::Kind::dropdown) {
        // The left half steps back; the right half forward, as Controls does.
        auto* dd = static_cast<engine::Dropdown*>(hit->widget.get());
        // The hit names the widget but the halves need its cells, so its target is looked up
        // again. For one starting at column 100 and 40 wide, column 119 steps back and 120 goes on
        // to the ordinary click.
        for (const auto& t : scene_->targets()) {
            if (t.item.widget != hit->widget) continue;
            if (col < t.cells.col + t.cells.width / 2 && dd && dd->interactable &&
                !dd->options.empty()) {
                // This path bypasses Controls::click(), so the tap and the leaving of a text field
                // are done here.
                engine_.input().inject_pointer_down(
                    frontends::cell_to_canvas(col, row, kCanvasCells));
                if (controls_.typing()) engine_.set_focus(nullptr);
                const int n = static_cast<int>(dd->options.size());
                // Wraps round at the start: with 3 options and value 0, -1 % 3 is -1, adding 3
                // gives 2, the last option.
                dd->set_value(((dd->value() - 1) % n + n) % n);
                return;
            }
            break;
        }
    }
    controls_.click(col, row);
}

// A press on the handle that never became a drag is a tap, clicked where it began and not where
// the pointer ended. The drag is dropped either way, so a second release does nothing.
void GuiApp::release() {
    button_held_ = false;
    if (drag_ && !drag_->done) {
        int col = 0, row = 0;
        cell_of(drag_->start, col, row);
        controls_.click(col, row);
    }
    drag_.reset();
}

// Acts on what lies under the pointer, and does nothing while the pointer is off the canvas. A
// drop-down takes the wheel even when it cannot change, so a list behind it does not scroll.
void GuiApp::wheel(int steps) {
    if (!pointer_) return;
    int col = 0, row = 0;
    cell_of(*pointer_, col, row);
    const auto hit = frontends::hit_test(scene_->targets(), col, row);
    if (hit && hit->kind == Interactive::Kind::dropdown) {
        auto* dd = static_cast<engine::Dropdown*>(hit->widget.get());
        if (dd && dd->interactable && !dd->options.empty()) {
            // The wheel turned up steps back, like the list read from the top.
            const int n = static_cast<int>(dd->options.size());
            // Several steps can arrive at once, so the remainder is brought back above zero: value
            // 1 less 3 steps of 4 options is -2, which becomes 2.
            dd->set_value(((dd->value() - steps) % n + n) % n);
        }
        return;
    }
    // Turning up gives positive steps and must scroll back, hence the minus sign.
    if (const auto area = scene_->scroll_area(); area && contains(*area, *pointer_))
        scene_->scroll_by(-static_cast<float>(steps) * kWheelStep);
}

// The option's own answer wins. Otherwise the nearest panel at or above the handle decides, and
// any state but chiuso counts as open. With no panel found the answer is false, so only an upward
// drag can press the handle.
bool GuiApp::handle_open() const {
    if (options_.panel_open) return options_.panel_open();
    const auto* handle = frontends::find_object(engine_, options_.drag_handle);
    for (const auto* o = handle; o; o = o->parent())
        if (const auto* panel = o->get<MessaggioAScomparsa>())
            return panel->stato != StatoApertura::chiuso;
    return false;
}

void GuiApp::click_handle() {
    // A missing handle or one without a button is passed over; click() itself refuses a button
    // that cannot be pressed now.
    auto* handle = frontends::find_object(engine_, options_.drag_handle);
    if (!handle) return;
    if (auto* b = button_in(*handle)) b->click();
}

// ---- pixels

std::vector<std::uint32_t> GuiApp::read_pixels(int& w, int& h) {
    // The caller gets the frame's size in w and h even when the returned list is empty, which
    // stands for an output without area or a failed read.
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(std::max(0, w)) *
                                      static_cast<std::size_t>(std::max(0, h)));
    if (pixels.empty()) return pixels;
    // What was presented is gone from the back buffer: the same frame is drawn again.
    scene_->draw(engine_, renderer_, w, h);
    // Four bytes per pixel and no padding between rows, so a row is w * 4 bytes long.
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) !=
        0) {
        log::log_error("gui: pixels cannot be read: {}", SDL_GetError());
        pixels.clear();
    }
    return pixels;
}

// Failures come out as std::runtime_error: no frame, no surface, or a file that cannot be written.
void GuiApp::save_png(const std::filesystem::path& path) {
    int w = 0, h = 0;
    auto pixels = read_pixels(w, h);
    if (pixels.empty()) throw std::runtime_error("no frame to save");
    // The surface borrows the pixels without copying them, so the vector must live until the
    // picture is written.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) throw std::runtime_error(SDL_GetError());
    const int rc = IMG_SavePNG(s, path.c_str());
    // Freed before the result is looked at, so the surface does not leak when the throw follows.
    SDL_FreeSurface(s);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot write ") + path.string() + ": " +
                                 IMG_GetError());
}

}  // namespace pig::gui
