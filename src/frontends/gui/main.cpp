// pig-gui: the dice game in a window.
//
//   pig-gui [--window WxH] [--fullscreen] and the options of pig (--assets, --data, --server,
//           --push, --speed, --debug, --exit-after-first-frame, --provider, URL)
//
// Everything but the window is as pig does it (frontends/startup.hpp), assets included: after the
// installed places, a developer build looks in the build tree's assets (with the generated
// pictures and sounds), then the source tree's. Where no window can be opened (no display, no
// font) it says so on one line and plays in the terminal instead.
#include <SDL2/SDL.h>

#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "frontends/gui/game_options.hpp"
#include "frontends/startup.hpp"
#include "log/log.hpp"

#ifdef PIG_GUI_SOUND
#include "frontends/sound/mixer.hpp"
#endif

namespace {

// The game's sounds on the machine's audio device, installed on the engine; what it returns
// must outlive the engine. Silent (logged) where the sound library is not built in. `bell`
// becomes the player's-turn bell: the notice sound, and the window's entry flashes while the
// window is behind others.
std::shared_ptr<void> start_sound(pig::engine::Engine& engine, SDL_Window* window,
                                  std::function<void()>& bell) {
    const auto flash = [window] {
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS))
            SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
    };
#ifdef PIG_GUI_SOUND
    auto mixer = std::make_shared<pig::sound::Mixer>();
    engine.set_sound_sink(mixer->sink());
    bell = [m = mixer.get(), flash] {
        m->play_clip("Suoni/din");
        flash();
    };
    return mixer;
#else
    (void)engine;
    pig::log::log_info("gui: built without sound; the game is silent");
    bell = flash;
    return nullptr;
#endif
}

// "WIDTHxHEIGHT", each 1 to 99999.
bool parse_window_size(const std::string& text, int& w, int& h) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 5) return false;
        out = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out >= 1;
    };
    const std::string_view all(text);
    return number(all.substr(0, x), w) && number(all.substr(x + 1), h);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Pig, the dice game, in a window"};
    cli.set_version_flag("--version", std::string("pig-gui ") + PIG_VERSION);
    pig::frontends::StartupOptions options;
    pig::frontends::add_startup_options(cli, options);
    std::string window = "800x480";
    bool fullscreen = false;
    cli.add_option("--window", window, "Size of the window in pixels")
        ->check(
            [](const std::string& text) {
                int w = 0, h = 0;
                return parse_window_size(text, w, h) ? std::string() : "expected WIDTHxHEIGHT";
            },
            "WxH");
    cli.add_flag("--fullscreen", fullscreen, "Fill the screen");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; a usage error with 2.
        return cli.exit(e) == 0 ? 0 : 2;
    }

    pig::frontends::Startup startup("pig-gui");
    if (const auto done =
            startup.begin(options, pig::frontends::build_asset_candidates(), argc, argv))
        return *done;

    std::shared_ptr<void> sound;  // outlives the engine, which tells it the last stops
    const int status = startup.run([&](pig::engine::Engine& engine) {
        pig::gui::GuiOptions go = pig::gui::game_options();
        parse_window_size(window, go.window_w, go.window_h);
        go.fullscreen = fullscreen;
        go.exit_after_first_frame = options.exit_after_first_frame;
        go.speed = options.speed;
        std::function<void()> bell;  // once the window and the sound are there
        go.on_bell = [&bell] {
            if (bell) bell();
        };
        std::unique_ptr<pig::gui::GuiApp> app;
        try {
            app = std::make_unique<pig::gui::GuiApp>(engine, std::move(go));
        } catch (const pig::gui::Unavailable& e) {
            pig::log::log_error("gui: {}; playing in the terminal", e.what());
            std::cerr << "pig-gui: " << e.what() << "; playing in the terminal\n";
            pig::frontends::play_in_terminal(engine, options);
            return 0;
        }
        sound = start_sound(engine, app->window(), bell);
        app->run();
        return 0;
    });
    sound.reset();
    // SDL's process-wide state last (its session-bus connection too), once the window and the
    // sound have closed their own subsystems.
    SDL_Quit();
    return startup.finish(status);
}
