#include "frontends/terminal_app.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "frontends/terminal.hpp"
#include "frontends/text.hpp"
#include "log/log.hpp"

namespace pig::frontends {

void draw_too_small(CellBuffer& out, const std::string& text) {
    out.clear(engine::Color::black());
    const CellSize size = out.size();
    const std::string message =
        text + " (" + std::to_string(size.columns) + "×" + std::to_string(size.rows) + ")";
    const auto lines = wrap(decode_utf8(message), std::max(1, size.columns));
    const int first = std::max(0, (size.rows - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = fit(lines[i], size.columns);
        const int col = std::max(0, (size.columns - cell_width(line)) / 2);
        out.put(col, first + static_cast<int>(i), line, Style{engine::Color::white(), true});
    }
}

bool ShowWatch::update(const engine::Engine& engine) {
    const bool new_scene = engine.scene_generation() != scene_;
    scene_ = engine.scene_generation();
    if (new_scene) visible_.clear();
    bool shown = false;
    std::vector<engine::Handle<engine::GameObject>> now;
    for (const auto& name : names_) {
        engine::GameObject* o = find_object(engine, name);
        if (!o || !o->active_in_hierarchy()) continue;
        const engine::Handle<engine::GameObject> h(o);
        now.push_back(h);
        const bool was = std::find(visible_.begin(), visible_.end(), h) != visible_.end();
        if (!was && !new_scene) shown = true;
    }
    visible_ = std::move(now);
    return shown;
}

namespace {

void handle(const TerminalEvent& ev, Controls& controls) {
    switch (ev.key.command) {
        case Command::roll:
            controls.roll();
            break;
        case Command::hold:
            controls.hold();
            break;
        case Command::tap:
            controls.tap();
            break;
        case Command::enter:
            controls.enter();
            break;
        case Command::next:
            controls.next();
            break;
        case Command::previous:
            controls.previous();
            break;
        case Command::left:
            controls.left();
            break;
        case Command::right:
            controls.right();
            break;
        case Command::back:
            controls.back();
            break;
        case Command::escape:
            controls.escape();
            break;
        case Command::backspace:
            controls.backspace();
            break;
        case Command::home:
            controls.home();
            break;
        case Command::end:
            controls.end();
            break;
        case Command::delete_forward:
            controls.delete_forward();
            break;
        case Command::character:
            controls.character(ev.key.ch);
            break;
        case Command::mouse:
            controls.click(ev.mouse_col, ev.mouse_row);
            break;
        case Command::resize:
        case Command::none:
            break;
    }
}

bool moves_focus(Command c) {
    return c == Command::next || c == Command::previous || c == Command::mouse;
}

bool ends_typing(Command c) {
    switch (c) {
        case Command::enter:
        case Command::escape:
        case Command::next:
        case Command::previous:
        case Command::mouse:
            return true;
        default:
            return false;
    }
}

}  // namespace

void run_terminal(engine::Engine& engine, SpriteTable sprites, const TerminalOptions& options) {
    Terminal terminal;
    terminal.set_focus_listener(options.on_focus);
    SceneRenderer renderer(std::move(sprites));
    renderer.set_windows(options.windows);
    Controls controls(engine, options.bindings, options.on_back);
    CellBuffer frame;

    ShowWatch bell(options.bell_objects);
    std::optional<TerminalEvent> held;  // read in the last frame, handled in this one
    std::uint64_t polled_scene = engine.scene_generation();

    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1.0f, options.frames_per_second)));
    auto last = clock::now();
    auto next_frame = last;
    for (;;) {
        if (options.quit_requested && options.quit_requested()) break;
        try {
            // The keys typed into a field reach it in the engine's frame. A key that ends the
            // edit goes after them and ends this frame's reading, so that the keys after it are
            // read once the field has let go (an Enter right after a name then presses OK); one
            // that moves the focus at once waits for the next frame.
            // A new scene runs its first frame (its behaviours start) before a key reaches it,
            // as a press waits for the screen it was meant for.
            // While the window is too small the match waits: keys are read and dropped (the
            // player sees nothing to press) and no game time passes, until it is large enough.
            const bool scene_started = engine.scene_generation() == polled_scene;
            polled_scene = engine.scene_generation();
            if (!large_enough(terminal.size())) held.reset();
            if (scene_started && held) handle(*std::exchange(held, std::nullopt), controls);
            while (scene_started) {
                auto ev = terminal.poll(controls.typing());
                if (!ev) break;
                if (!large_enough(terminal.size())) continue;
                if (controls.typing() && ends_typing(ev->key.command)) {
                    if (moves_focus(ev->key.command)) {
                        held = ev;
                    } else {
                        handle(*ev, controls);
                    }
                    break;
                }
                handle(*ev, controls);
            }
            const auto now = clock::now();
            // A long stall (the process was suspended) must not fast-forward the game.
            const float dt = std::min(0.25f, std::chrono::duration<float>(now - last).count());
            last = now;
            const CellSize size = terminal.size();
            if (large_enough(size)) engine.step(dt * options.speed);

            if (frame.size() != size) frame.resize(size);
            if (large_enough(size)) {
                renderer.draw(engine, frame);
                controls.set_targets(renderer.targets(), size, renderer.top_window());
            } else {
                draw_too_small(frame, options.too_small_text
                                          ? options.too_small_text()
                                          : "Enlarge the window to at least 80×24");
                controls.set_targets({}, size);
            }
            terminal.present(frame);
            if (bell.update(engine) && options.bell_enabled && options.bell_enabled())
                terminal.bell();
        } catch (const std::exception& e) {
            log::log_error("terminal: frame failed: {}", e.what());
        }
        if (options.exit_after_first_frame) break;
        next_frame += period;
        const auto now = clock::now();
        if (next_frame < now) next_frame = now;  // behind: do not try to catch up
        std::this_thread::sleep_until(next_frame);
    }
}

}  // namespace pig::frontends
