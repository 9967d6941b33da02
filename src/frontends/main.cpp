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
// (../share/pig/assets, ./assets), the install prefix, the build tree's and the source tree's
// (not in packaged builds). Settings and the log file live in the data folder (--data, else
// $XDG_DATA_HOME/pig or ~/.local/share/pig); the log never goes to the screen, which belongs to
// the game. It rotates (pig.log, pig.1.log, ...) and takes debug lines only with --debug.
#include <CLI/CLI.hpp>
#include <string>

#include "frontends/startup.hpp"

int main(int argc, char** argv) {
    CLI::App cli{"Pig, the dice game, in the terminal"};
    cli.set_version_flag("--version", std::string("pig ") + PIG_VERSION);
    pig::frontends::StartupOptions options;
    pig::frontends::add_startup_options(cli, options);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; a usage error with 2.
        return cli.exit(e) == 0 ? 0 : 2;
    }

    // Ctrl-C, Ctrl-\, SIGTERM and a closed terminal end the game as a quit does (the terminal
    // restored, the log flushed), with the exit status of the signal.
    pig::frontends::Startup startup("pig");
    if (const auto done =
            startup.begin(options, pig::frontends::build_asset_candidates(), argc, argv))
        return *done;
    const int status = startup.run([&](pig::engine::Engine& engine) {
        pig::frontends::play_in_terminal(engine, options);
        return 0;
    });
    return startup.finish(status);
}
