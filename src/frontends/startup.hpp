// What every game program (pig in the terminal, pig-gui in a window) does around its frame loop,
// so that both start and end the same way: the common command-line options, the signals that end
// the game, the log, the link handed to a game already running, the assets, the settings, the
// desktop services and push; then the engine with the app's scenes, and the clean-up after the
// loop. The program only adds its own options and its loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "frontends/exit_signals.hpp"

namespace CLI {
class App;
}

namespace pig::services {
class LinkSocketServer;
}

namespace pig::frontends {

struct StartupOptions {
    std::string assets;
    std::string data;
    std::string server;
    std::string push;
    std::string link;
    std::string provider;
    bool exit_after_first_frame = false;
    bool debug = false;
    float speed = 1;
};

// --assets, --data, --server, --push, --provider, --speed, --debug, --exit-after-first-frame
// and the URL, with their checks.
void add_startup_options(CLI::App& cli, StartupOptions& options);

// The folder of the running program (empty when unknown).
std::filesystem::path program_dir();

// Where a program looks for its assets when no --assets is given, in order: next to the program
// (../share/pig/assets, ./assets), the install prefix, then `developer` (the build tree's and the
// source tree's folders, as the program was built).
std::vector<std::filesystem::path> asset_candidates(
    const std::filesystem::path& install_assets,
    const std::vector<std::filesystem::path>& developer = {});
// The candidates of this build: its install prefix's assets and, in a developer build, the build
// tree's and the source tree's folders.
std::vector<std::filesystem::path> build_asset_candidates();

class Startup {
  public:
    // Installs the exit signals at once; `program` prefixes what is said on standard error.
    explicit Startup(std::string program);
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Everything before the engine. An exit status when the program has nothing more to do (the
    // link was handed to the game already running, or no assets were found).
    std::optional<int> begin(const StartupOptions& options,
                             const std::vector<std::filesystem::path>& candidates, int argc,
                             char** argv);

    // Builds the engine with the app's scenes on the first one, runs `loop` on it, and cleans
    // up after it (the server told, the scene cleared). Returns loop's status; an exception out
    // of the loop is logged and said, and gives 1.
    int run(const std::function<int(engine::Engine&)>& loop);

    // The exit status for `status`, the signal's when one ended the game; flushes the log.
    int finish(int status);

    // Missing resources from the `from`-th on written to standard error; how many by now.
    std::size_t report_missing(std::size_t from) const;

    const std::string& program() const { return program_; }

  private:
    std::string program_;
    ExitSignals exit_signals_;
    std::string settings_notice_;
    std::unique_ptr<services::LinkSocketServer> link_server_;
    bool begun_ = false;
};

// The terminal game on `engine` (the terminal's configuration from the assets), until the app
// quits or a signal ends it. Fails with std::runtime_error when there is no terminal.
void play_in_terminal(engine::Engine& engine, const StartupOptions& options);

// The app's quit or an ending signal: what ends every frame loop.
bool quit_requested();

}  // namespace pig::frontends
