/*
 * Carries a game program from its command line to its exit status. The options are checked while
 * they are parsed, so begin() can use the parsed values directly; it sets up the log, assets,
 * settings, link socket and push in an order where later steps rely on earlier ones. If begin()
 * returns a status the program is done; otherwise run() drives the given loop on a fresh engine
 * and finish() turns the result into the exit status. The begun_ flag records whether there are
 * services to take down, for finish() and the destructor alike. play_in_terminal() is the
 * terminal's body for such a loop.
 */
#include "frontends/startup.hpp"

#include <langinfo.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <iostream>

#include "account/login_class_state.hpp"
#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/server_address.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/share_sheet.hpp"
#include "frontends/terminal_app.hpp"
#include "frontends/terminal_config.hpp"
#include "log/log.hpp"
#include "services/deep_link.hpp"
#include "services/link_socket.hpp"
#include "services/notifier.hpp"
#include "services/oidc_config.hpp"
#include "services/push_mqtt.hpp"
#include "services/push_service.hpp"
#include "session/uscita.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/risorse_mancanti.hpp"

namespace fs = std::filesystem;

namespace pig::frontends {

namespace {

// Wide characters need a UTF-8 character type even when the locale asked for is not installed.
// Numbers keep the C form: resource files write "0.8", whatever the player's locale.
void use_utf8_characters() {
    std::setlocale(LC_ALL, "");
    // Must follow the LC_ALL call, which would set the numeric category back to the player's
    // locale and could make "0.8" stop parsing at the dot.
    std::setlocale(LC_NUMERIC, "C");
    // Copied into a string because the buffer nl_langinfo returns may be overwritten by a later
    // setlocale call.
    const std::string codeset = nl_langinfo(CODESET);
    if (codeset != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

// Each custom check returns an empty string to accept the value, or the message to show. A text
// option that is not given stays empty, which begin() reads as "use the default". begin()
// dereferences the parse results for --server and --provider without testing them, so loosening a
// check here means adding a test there.
void add_startup_options(CLI::App& cli, StartupOptions& o) {
    cli.add_option("--assets", o.assets, "Folder the game's resources are read from")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--data", o.data, "Folder of the settings and the log");
    cli.add_option("--server", o.server,
                   "Game server as HOST:PORT or [IPv6]:PORT (default: the assets' Config/server)")
        ->check(
            [](const std::string& text) {
                return app::parse_server_address(text)
                           ? std::string()
                           : "expected HOST:PORT or [IPv6]:PORT with a port in 1..65535";
            },
            "HOST:PORT");
    cli.add_option("--push", o.push,
                   "Push broker as mqtt://HOST:PORT (default: the assets' Config/push)")
        ->check(
            [](const std::string& text) {
                return services::parse_broker_url(text) ? std::string()
                                                        : "expected mqtt://HOST:PORT";
            },
            "mqtt://HOST:PORT");
    cli.add_option("url", o.link, "A friend link to open (given to the game already running)")
        ->check(
            [](const std::string& text) {
                // The size is counted in bytes, so a character outside ASCII uses up more than one
                // of the limit.
                return text.size() <= services::kMassimaLunghezzaLink
                           ? std::string()
                           : "a link is at most 2048 characters";
            },
            "URL");
    cli.add_option("--provider", o.provider,
                   "A test sign-in provider: test=URL of its issuer, #USER for a login hint")
        ->check(
            [](const std::string& text) {
                return services::parse_provider_option(text)
                           ? std::string()
                           : "expected test=http(s)://HOST[:PORT][#USER]";
            },
            "test=URL[#USER]");
    cli.add_option("--speed", o.speed, "Run the game this many times faster (tests, demos)")
        ->check(CLI::Range(0.1f, 20.0f));
    cli.add_flag("--debug", o.debug, "Also write diagnostic (debug) lines to the log");
    cli.add_flag("--exit-after-first-frame", o.exit_after_first_frame,
                 "Quit once the first frame has been drawn (start-up timing)");
}

// Uses the error_code form, so a system without a readable /proc gives an empty path, not an
// exception; asset_candidates() then leaves out the folders beside the program.
fs::path program_dir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

// The order is the priority, as begin() takes the first candidate that exists. For /usr/bin/pig
// the list starts with /usr/bin/../share/pig/assets, then /usr/bin/assets, so an installed or
// unpacked copy prefers the assets that came with it.
std::vector<fs::path> asset_candidates(const fs::path& install_assets,
                                       const std::vector<fs::path>& developer) {
    std::vector<fs::path> c;
    if (const auto dir = program_dir(); !dir.empty()) {
        c.push_back(dir / ".." / "share" / "pig" / "assets");
        c.push_back(dir / "assets");
    }
    c.push_back(install_assets);
    c.insert(c.end(), developer.begin(), developer.end());
    return c;
}

std::vector<fs::path> build_asset_candidates() {
    std::vector<fs::path> developer;
#ifdef PIG_BUILD_ASSETS_DIR
    developer.emplace_back(PIG_BUILD_ASSETS_DIR);
#endif
#ifdef PIG_SOURCE_DIR
    developer.push_back(fs::path(PIG_SOURCE_DIR) / "assets");
#endif
    return asset_candidates(PIG_INSTALL_ASSETS, developer);
}

bool quit_requested() {
    return app::Navigation::quit_requested() || ExitSignals::received() != 0;
}

Startup::Startup(std::string program) : program_(std::move(program)) {}

// Covers the ways out that skip finish(), such as an exception from run(). finish() clears begun_,
// so the services are not taken down twice.
Startup::~Startup() {
    if (!begun_) return;
    link_server_.reset();
    services::install_push_service(nullptr);
}

// The returned count is the `from` of the next call, so nothing is said twice. If two resources
// are missing at first, both are printed and 2 is returned; if the list has grown to five by the
// next call, only entries 2, 3 and 4 are printed. This relies on the list growing at its end.
std::size_t Startup::report_missing(std::size_t from) const {
    const auto& missing = texts::RisorseMancanti::controlla();
    for (std::size_t i = from; i < missing.size(); ++i)
        std::cerr << program_ << ": resource " << missing[i] << " is missing\n";
    return missing.size();
}

// Also called by begin() for its early exits, when begun_ is still false: then it only flushes the
// log and works out the status. A second call after a full run does the same.
int Startup::finish(int status) {
    if (begun_) {
        link_server_.reset();
        services::install_push_service(nullptr);
        begun_ = false;
        if (const int signal = ExitSignals::received())
            log::log_info("{} stopped by signal {}", program_, signal);
        else
            log::log_info("{} stopped", program_);
        // Held back since begin() so that it lands on a screen the player can read.
        if (!settings_notice_.empty()) std::cerr << program_ << ": " << settings_notice_ << "\n";
    }
    log::log_flush();
    // Asked outside the block above because a signal also decides the status of an early exit; it
    // wins over whatever status was passed in.
    const int signal = ExitSignals::received();
    return signal ? exit_status_for_signal(signal) : status;
}

std::optional<int> Startup::begin(const StartupOptions& o, const std::vector<fs::path>& candidates,
                                  int argc, char** argv) {
    // The screen belongs to the game from here on: nothing may be logged onto it.
    log::log_quiet();
    // Set before the first log line, and before debug_enabled() is asked below.
    log::set_debug(o.debug);
    const fs::path data_dir = o.data.empty() ? engine::default_data_dir() : fs::path(o.data);
    std::error_code ec;
    // A failure is not tested here: opening the log in the missing folder fails next, and that is
    // tolerated.
    fs::create_directories(data_dir, ec);
    try {
        log::log_to_file((data_dir / "pig.log").string());
    } catch (const std::exception&) {
        // An unwritable data folder: the game goes on without a log.
    }
    log::log_info("{} {} starting", program_, PIG_VERSION);
    if (log::debug_enabled()) {
        std::string line;
        for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
        log::log_debug("command line:{}", line);
    }

    // A game already running takes the link; this one then has nothing more to do.
    fs::path link_socket;
    // On failure the path stays empty, which below means both that the link is not offered to
    // another game and that no socket is opened here.
    try {
        link_socket = services::link_socket_path();
    } catch (const std::exception& e) {
        log::log_error("links from other programs are not taken: {}", e.what());
    }
    // Done before the assets are looked for, so a link can be handed over even when this program
    // would find none. If no running game takes it, start-up continues and the link is delivered
    // to this game further down.
    if (!o.link.empty() && !link_socket.empty() &&
        services::invia_link_al_gioco(link_socket, o.link)) {
        log::log_info("link handed to the game already running");
        return finish(0);
    }

    std::string assets = o.assets;
    if (assets.empty()) {
        const auto found = engine::Resources::first_existing(candidates);
        if (!found) {
            std::cerr << program_ << ": no assets folder found; use --assets DIR\n";
            return finish(1);
        }
        assets = found->string();
    }
    // The root must be set before the server address, the push configuration and the scenes are
    // asked for, since their defaults come from the assets.
    engine::Resources::set_root(assets);
    log::log_info("assets from {}, data in {}", assets, data_dir.string());
    if (!o.server.empty()) {
        const auto address = app::parse_server_address(o.server);  // checked by the options
        app::set_server_address(address->host, address->port);
    }
    // Dereferenced untested: the value passed the same parser as an option check, and a caller
    // filling StartupOptions by hand must keep to that.
    if (!o.provider.empty())
        services::set_provider_override(services::kProviderTest,
                                        *services::parse_provider_option(o.provider));
    {
        const auto address = app::server_address();
        log::log_info("game server {}:{}", address.host, address.port);
    }

    // Said again once the screen is back: the game's screen hides anything written before.
    auto opened_settings = engine::open_settings(data_dir);
    settings_notice_ = std::move(opened_settings.notice);
    app::AvvisoRisorse::impostazioni = opened_settings.trouble;
    // The store is moved out last, after the notice and the trouble have been taken from the same
    // result. It has to be installed before the push service below, whose device token is read
    // through engine::settings().
    engine::install_settings(std::move(opened_settings.store));
    install_desktop_services(data_dir);
    // Has to come before the terminal screen is opened, because curses takes its character
    // handling from the locale in force.
    use_utf8_characters();
    // From here on there may be services to take down. The early returns above come before it, so
    // they do not log a "stopped" line or touch the push service.
    begun_ = true;

    // Links that later programs send arrive at the same LinkReceiver as the one from this command
    // line. A socket that cannot be opened costs only this feature, not the game.
    if (!link_socket.empty()) {
        try {
            link_server_ =
                std::make_unique<services::LinkSocketServer>(link_socket, [](std::string url) {
                    services::LinkReceiver::Instance().consegna(std::move(url));
                });
        } catch (const std::exception& e) {
            log::log_error("links from other programs are not taken: {}", e.what());
        }
    }
    if (!o.link.empty()) services::LinkReceiver::Instance().consegna(o.link);
    {
        const auto broker = *services::parse_broker_url(
            o.push.empty() ? services::PushConfig::load().broker : o.push);  // checked
        log::log_info("push broker {}:{}", broker.host, broker.port);
        // Push is optional: a failure to create it is logged and start-up still succeeds.
        try {
            services::install_push_service(
                services::make_mqtt_push(broker, services::device_token(engine::settings())));
        } catch (const std::exception& e) {
            log::log_error("no push notifications: {}", e.what());
        }
    }
    return std::nullopt;
}

// Only the loop is guarded: its exception becomes status 1 and the clean-up below still runs in
// order. An exception from registering or loading the scenes leaves run() directly, and the
// Startup destructor takes down the services. The engine is local, so it outlives the loop and the
// clean-up but not this call.
int Startup::run(const std::function<int(engine::Engine&)>& loop) {
    int status = 0;
    engine::Engine engine;
    app::register_scenes(engine);
    engine.load_scene_now(app::scena::avvio);
    // Said before the screen is taken, and after it is given back for what the run met.
    const std::size_t said = report_missing(0);
    try {
        status = loop(engine);
    } catch (const std::exception& e) {
        log::log_error("{}", e.what());
        std::cerr << program_ << ": " << e.what() << "\n";
        status = 1;
    }
    // Starts at the count reported before the loop, so only resources found missing during the run
    // are named.
    report_missing(said);
    // The server hears that the player left before the scene and its session go.
    session::chiudi_all_uscita();
    engine.clear();
    // Sign-ins still waiting for the browser end here, before the program's statics go.
    account::reset_login_class_state();
    return status;
}

// Blocks until the game ends and returns no status, so a caller using it inside run()'s loop
// supplies one. The callbacks ask the app each time they are called instead of copying a value
// now, so a change to the bell setting during play is seen.
void play_in_terminal(engine::Engine& engine, const StartupOptions& o) {
    const auto config = TerminalConfig::load();
    TerminalOptions options;
    options.bindings = config.bindings;
    options.bell_objects = config.bell_objects;
    options.windows = config.windows;
    options.on_back = [] { app::Navigation::back(); };
    options.quit_requested = [] { return quit_requested(); };
    options.bell_enabled = [] { return app::bell_on_turn(); };
    // The text comes from the resources, which may be the very thing that is missing; the built-in
    // English line keeps a small window from ending the game with an exception.
    options.too_small_text = [] {
        try {
            return LeggiTesti::leggiRiga(texts::lines::terminal_too_small);
        } catch (const std::exception&) {
            return std::string("Enlarge the window to at least 80×24");
        }
    };
    options.on_focus = [](bool in_front) {
        services::Notifier::set_focus(in_front ? services::Notifier::Fuoco::davanti
                                               : services::Notifier::Fuoco::dietro);
    };
    options.exit_after_first_frame = o.exit_after_first_frame;
    options.speed = o.speed;
    run_terminal(engine, picture_table(), options);
}

}  // namespace pig::frontends
