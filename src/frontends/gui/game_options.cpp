/*
 * Ties the window front end to the app: bindings, windows and bell objects are copied once from
 * the terminal configuration, while the callbacks ask or tell the app's navigation, signals and
 * notifier each time they run.
 */
#include "frontends/gui/game_options.hpp"

#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "frontends/exit_signals.hpp"
#include "frontends/terminal_config.hpp"
#include "services/notifier.hpp"

namespace pig::gui {

GuiOptions game_options() {
    const auto config = frontends::TerminalConfig::load();
    GuiOptions go;
    go.bindings = config.bindings;
    go.windows = config.windows;
    go.bell_objects = config.bell_objects;
    go.bell_enabled = [] { return app::bell_on_turn(); };
    go.on_back = [] { app::Navigation::back(); };
    go.quit_requested = [] {
        return app::Navigation::quit_requested() || frontends::ExitSignals::received() != 0;
    };
    // The flag lives in the closure, hence mutable, and stays set once the question was asked,
    // even after the player has been to another screen.
    go.on_close = [asked = false]() mutable {
        const int at = engine::Engine::current().scene_index();
        if (!asked && at == app::scena::prima) {
            asked = true;
            app::Navigation::esci();
            return;
        }
        app::Navigation::quit();
    };
    go.on_focus = [](bool in_front) {
        services::Notifier::set_focus(in_front ? services::Notifier::Fuoco::davanti
                                               : services::Notifier::Fuoco::dietro);
    };
    return go;
}

}  // namespace pig::gui
