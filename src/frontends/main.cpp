// pig: the dice game in the terminal.
//
//   pig [--assets DIR] [--data DIR] [--server HOST:PORT] [--push mqtt://HOST:PORT] [--speed N]
//       [--debug] [--exit-after-first-frame] [--provider test=URL[#USER]] [URL]
//
// URL, a friend link (pig://friend?... or the share address): handed to the game when one already
// runs for this user (exit 0), else opened by this one once its scenes run. --push takes the place
// of the push broker of the assets' Config/push (mqtt://127.0.0.1:1883 by default).
// --server (a name, an IPv4 address or [IPv6]:PORT) takes the place of the game server that the
// assets configure (127.0.0.1:4700 by default) for this run. --provider adds a test sign-in
// provider (its issuer; discovery; client id "pig-desktop"; USER is sent as the login hint).
// Resources are read from --assets, else the first folder that exists of: next to the program
// (../share/pig/assets, ./assets), the install prefix, the source tree (not in packaged builds). Settings and the log
// file live in the data folder (--data, else $XDG_DATA_HOME/pig or ~/.local/share/pig); the log
// never goes to the screen, which belongs to the game. It rotates (pig.log, pig.1.log, ...) and
// takes debug lines only with --debug.
#include <langinfo.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "account/login_class_state.hpp"
#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/server_address.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/exit_signals.hpp"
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

namespace {

fs::path program_dir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe.parent_path();
}

std::vector<fs::path> asset_candidates() {
    std::vector<fs::path> c;
    if (const auto dir = program_dir(); !dir.empty()) {
        c.push_back(dir / ".." / "share" / "pig" / "assets");
        c.push_back(dir / "assets");
    }
    c.emplace_back(PIG_INSTALL_ASSETS);
#ifdef PIG_SOURCE_DIR
    c.push_back(fs::path(PIG_SOURCE_DIR) / "assets");
#endif
    return c;
}

// Wide characters need a UTF-8 character type even when the locale asked for is not installed.
// Numbers keep the C form: resource files write "0.8", whatever the player's locale.
void use_utf8_characters() {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    const std::string codeset = nl_langinfo(CODESET);
    if (codeset != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Writes the missing resources from the `from`-th on to standard error; returns how many are
// written by now.
std::size_t report_missing(std::size_t from) {
    const auto& missing = pig::texts::RisorseMancanti::controlla();
    for (std::size_t i = from; i < missing.size(); ++i)
        std::cerr << "pig: resource " << missing[i] << " is missing\n";
    return missing.size();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Pig, the dice game, in the terminal"};
    cli.set_version_flag("--version", std::string("pig ") + PIG_VERSION);
    std::string assets;
    std::string data;
    std::string server;
    std::string push;
    std::string link;
    std::string provider;
    bool exit_after_first_frame = false;
    bool debug = false;
    float speed = 1;
    cli.add_option("--assets", assets, "Folder the game's resources are read from")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--data", data, "Folder of the settings and the log");
    cli.add_option("--server", server,
                   "Game server as HOST:PORT or [IPv6]:PORT (default: the assets' Config/server)")
        ->check(
            [](const std::string& text) {
                return pig::app::parse_server_address(text)
                           ? std::string()
                           : "expected HOST:PORT or [IPv6]:PORT with a port in 1..65535";
            },
            "HOST:PORT");
    cli.add_option("--push", push,
                   "Push broker as mqtt://HOST:PORT (default: the assets' Config/push)")
        ->check(
            [](const std::string& text) {
                return pig::services::parse_broker_url(text) ? std::string()
                                                             : "expected mqtt://HOST:PORT";
            },
            "mqtt://HOST:PORT");
    cli.add_option("url", link, "A friend link to open (given to the game already running)")
        ->check(
            [](const std::string& text) {
                return text.size() <= pig::services::kMassimaLunghezzaLink
                           ? std::string()
                           : "a link is at most 2048 characters";
            },
            "URL");
    cli.add_option("--provider", provider,
                   "A test sign-in provider: test=URL of its issuer, #USER for a login hint")
        ->check(
            [](const std::string& text) {
                return pig::services::parse_provider_option(text)
                           ? std::string()
                           : "expected test=http(s)://HOST[:PORT][#USER]";
            },
            "test=URL[#USER]");
    cli.add_option("--speed", speed, "Run the game this many times faster (tests, demos)")
        ->check(CLI::Range(0.1f, 20.0f));
    cli.add_flag("--debug", debug, "Also write diagnostic (debug) lines to the log");
    cli.add_flag("--exit-after-first-frame", exit_after_first_frame,
                 "Quit once the first frame has been drawn (start-up timing)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; a usage error with 2.
        return cli.exit(e) == 0 ? 0 : 2;
    }

    // Ctrl-C, Ctrl-\, SIGTERM and a closed terminal end the game as a quit does (the terminal
    // restored, the log flushed), with the exit status of the signal.
    const pig::frontends::ExitSignals exit_signals;
    const auto finish = [](int status) {
        pig::log::log_flush();
        const int signal = pig::frontends::ExitSignals::received();
        return signal ? pig::frontends::exit_status_for_signal(signal) : status;
    };

    // The screen belongs to the game from here on: nothing may be logged onto it.
    pig::log::log_quiet();
    pig::log::set_debug(debug);
    const fs::path data_dir = data.empty() ? pig::engine::default_data_dir() : fs::path(data);
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    try {
        pig::log::log_to_file((data_dir / "pig.log").string());
    } catch (const std::exception&) {
        // An unwritable data folder: the game goes on without a log.
    }
    pig::log::log_info("pig {} starting", PIG_VERSION);
    if (pig::log::debug_enabled()) {
        std::string line;
        for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
        pig::log::log_debug("command line:{}", line);
    }

    // A game already running takes the link; this one then has nothing more to do.
    std::filesystem::path link_socket;
    try {
        link_socket = pig::services::link_socket_path();
    } catch (const std::exception& e) {
        pig::log::log_error("links from other programs are not taken: {}", e.what());
    }
    if (!link.empty() && !link_socket.empty() &&
        pig::services::invia_link_al_gioco(link_socket, link)) {
        pig::log::log_info("link handed to the game already running");
        return finish(0);
    }

    if (assets.empty()) {
        const auto found = pig::engine::Resources::first_existing(asset_candidates());
        if (!found) {
            std::cerr << "pig: no assets folder found; use --assets DIR\n";
            return finish(1);
        }
        assets = found->string();
    }
    pig::engine::Resources::set_root(assets);
    pig::log::log_info("assets from {}, data in {}", assets, data_dir.string());
    if (!server.empty()) {
        const auto address = pig::app::parse_server_address(server);  // checked above
        pig::app::set_server_address(address->host, address->port);
    }
    if (!provider.empty())
        pig::services::set_provider_override(pig::services::kProviderTest,
                                             *pig::services::parse_provider_option(provider));
    {
        const auto address = pig::app::server_address();
        pig::log::log_info("game server {}:{}", address.host, address.port);
    }

    // Said again once the terminal is back: the screen hides anything written before.
    auto opened_settings = pig::engine::open_settings(data_dir);
    const std::string settings_notice = std::move(opened_settings.notice);
    pig::app::AvvisoRisorse::impostazioni = opened_settings.trouble;
    pig::engine::install_settings(std::move(opened_settings.store));
    pig::frontends::install_desktop_services(data_dir);
    use_utf8_characters();

    std::unique_ptr<pig::services::LinkSocketServer> link_server;
    if (!link_socket.empty()) {
        try {
            link_server =
                std::make_unique<pig::services::LinkSocketServer>(link_socket, [](std::string url) {
                    pig::services::LinkReceiver::Instance().consegna(std::move(url));
                });
        } catch (const std::exception& e) {
            pig::log::log_error("links from other programs are not taken: {}", e.what());
        }
    }
    if (!link.empty()) pig::services::LinkReceiver::Instance().consegna(link);
    {
        const auto broker = *pig::services::parse_broker_url(
            push.empty() ? pig::services::PushConfig::load().broker : push);  // checked
        pig::log::log_info("push broker {}:{}", broker.host, broker.port);
        try {
            pig::services::install_push_service(std::make_unique<pig::services::MqttPush>(
                broker, pig::services::device_token(pig::engine::settings())));
        } catch (const std::exception& e) {
            pig::log::log_error("no push notifications: {}", e.what());
        }
    }

    int status = 0;
    {
        pig::engine::Engine engine;
        pig::app::register_scenes(engine);
        engine.load_scene_now(pig::app::scena::avvio);

        const auto config = pig::frontends::TerminalConfig::load();
        pig::frontends::TerminalOptions options;
        options.bindings = config.bindings;
        options.bell_objects = config.bell_objects;
        options.windows = config.windows;
        options.on_back = [] { pig::app::Navigation::back(); };
        options.quit_requested = [] {
            return pig::app::Navigation::quit_requested() ||
                   pig::frontends::ExitSignals::received() != 0;
        };
        options.bell_enabled = [] { return pig::app::bell_on_turn(); };
        options.too_small_text = [] {
            try {
                return LeggiTesti::leggiRiga(pig::texts::lines::terminal_too_small);
            } catch (const std::exception&) {
                return std::string("Enlarge the window to at least 80×24");
            }
        };
        options.on_focus = [](bool in_front) {
            pig::services::Notifier::set_focus(in_front ? pig::services::Notifier::Fuoco::davanti
                                                        : pig::services::Notifier::Fuoco::dietro);
        };
        options.exit_after_first_frame = exit_after_first_frame;
        options.speed = speed;
        // Said before the terminal is taken, and after it is given back for what the run met.
        std::size_t said = report_missing(0);
        try {
            pig::frontends::run_terminal(engine, pig::frontends::picture_table(), options);
        } catch (const std::exception& e) {
            pig::log::log_error("{}", e.what());
            std::cerr << "pig: " << e.what() << "\n";
            status = 1;
        }
        report_missing(said);
        // The server hears that the player left before the scene and its session go.
        pig::session::chiudi_all_uscita();
        engine.clear();
        // Sign-ins still waiting for the browser end here, before the program's statics go.
        pig::account::reset_login_class_state();
    }
    link_server.reset();
    pig::services::install_push_service(nullptr);
    if (const int signal = pig::frontends::ExitSignals::received())
        pig::log::log_info("pig stopped by signal {}", signal);
    else
        pig::log::log_info("pig stopped");
    if (!settings_notice.empty()) std::cerr << "pig: " << settings_notice << "\n";
    return finish(status);
}
