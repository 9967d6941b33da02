// Start to first frame: the real `pig` binary against a minimal curses program, each started
// on its own pseudo-terminal of 80x24 with TERM=xterm-256color, as a player starts it.
//
// The real binary, not the start-up path run in-process: most of what a player waits for is
// before main (the dynamic loader binds every shared library the game links), and only a new
// process pays that. pig runs with --exit-after-first-frame and a data folder of its own that
// the first, untimed run fills, so each timed run starts as a returning player's does.
//
// The time is taken from the fork to the moment the terminal receives the end of the
// alternate screen that ncurses writes when the program gives the terminal back right after
// its first frame (both programs do that); "to_exit_ms" adds the program's shutdown.
//
// "BM_StartPigVersionOnly" is the share of that which comes before main.
//
// With PIG_BEFORE=/path/to/another/pig in the environment that binary is measured too, side by
// side (an earlier build, for before/after figures).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/settings.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What ncurses writes for rmcup on xterm-256color when it ends.
constexpr std::string_view kScreenGivenBack = "\033[?1049l";

struct Run {
    double to_frame = 0;  // seconds
    double to_exit = 0;
    bool ok = false;
};

// `until_frame`: the run is timed to the first frame; else to the program's exit.
Run run_on_pty(const std::vector<std::string>& argv, const fs::path& runtime_dir,
               bool until_frame = true) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    const auto t0 = Clock::now();
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) throw std::runtime_error("forkpty failed");
    if (child == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Run run;
    std::string seen;
    char buf[8192];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;  // a hung program ends the run, failed
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        if (run.to_frame == 0) {
            seen.append(buf, static_cast<std::size_t>(n));
            if (seen.find(kScreenGivenBack) != std::string::npos)
                run.to_frame = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.to_exit = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(master);
    if (!until_frame) run.to_frame = run.to_exit;
    run.ok = run.to_frame > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void measure(benchmark::State& state, const std::vector<std::string>& argv,
             bool until_frame = true) {
    const fs::path runtime =
        fs::temp_directory_path() / ("pig-start-bench-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // Untimed: fills the data folder and warms the page cache.
    if (!run_on_pty(argv, runtime, until_frame).ok) {
        state.SkipWithError("the program did not draw its first frame and exit cleanly");
        return;
    }
    double exit_total = 0;
    for (auto _ : state) {
        const Run r = run_on_pty(argv, runtime, until_frame);
        if (!r.ok) {
            state.SkipWithError("the program did not draw its first frame and exit cleanly");
            break;
        }
        state.SetIterationTime(r.to_frame);
        exit_total += r.to_exit;
    }
    if (state.iterations() > 0)
        state.counters["to_exit_ms"] = 1000 * exit_total / static_cast<double>(state.iterations());
    std::error_code ec;
    fs::remove_all(runtime, ec);
}

fs::path data_dir(const char* tag) {
    return fs::temp_directory_path() /
           ("pig-start-bench-data-" + std::string(tag) + "-" + std::to_string(::getpid()));
}

std::vector<std::string> pig_command(const std::string& binary, const char* tag) {
    pig::engine::SqliteSettingsStore(data_dir(tag) / "settings.sqlite").set_int("age", 30);
    return {binary,
            "--assets",
            PIG_SOURCE_DIR "/assets",
            "--data",
            data_dir(tag).string(),
            "--exit-after-first-frame"};
}

void BM_StartMinimalCurses(benchmark::State& state) {
    measure(state, {PIG_MINIMAL_CURSES});
    state.SetLabel("baseline");
}
BENCHMARK(BM_StartMinimalCurses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_StartPig(benchmark::State& state) {
    measure(state, pig_command(PIG_BINARY, "pig"));
    fs::remove_all(data_dir("pig"));
}
BENCHMARK(BM_StartPig)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The part of the start that comes before main: `pig --version` loads and binds the same shared
// libraries and runs the same static constructors, then prints one line and exits.
void BM_StartPigVersionOnly(benchmark::State& state) {
    measure(state, {PIG_BINARY, "--version"}, false);
    state.SetLabel("before main, to exit");
}
BENCHMARK(BM_StartPigVersionOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_StartPigBefore(benchmark::State& state) {
    const char* before = std::getenv("PIG_BEFORE");
    measure(state, pig_command(before, "before"));
    fs::remove_all(data_dir("before"));
}

// Registered only when asked for, so that the default run measures this build alone.
const bool registered_before = [] {
    if (const char* before = std::getenv("PIG_BEFORE"); before && *before)
        benchmark::RegisterBenchmark("BM_StartPigBefore", BM_StartPigBefore)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(40);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
