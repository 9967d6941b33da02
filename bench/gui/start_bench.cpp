// Start to first frame of the real pig-gui, under an Xvfb the benchmark starts, against a minimal
// SDL2 program that opens a window and presents one frame (the baseline). The goal is under
// 200 ms.
//
// pig-gui runs with --exit-after-first-frame and a data folder of its own (a returning player:
// the age answered), so the time taken, from the fork to the program's exit, is its start, its
// first frame drawn and presented, and its exit; the baseline's is the same for the least an
// SDL2 program does. Counters: the median of each ("pig_gui_ms", "baseline_ms") and pig-gui's
// against the baseline ("pig_gui_x"). The programs run in turn within every iteration, so a
// change in the machine's load falls on both alike.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/settings.hpp"
#include "stand_in_media.hpp"
#include "test_wait.hpp"
#include "xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds from the fork to a clean exit; negative when the program failed or hung (killed).
double run(const std::vector<std::string>& argv_s, const std::string& display,
           const fs::path& runtime) {
    std::vector<std::string> args = argv_s;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    const bool ended = pig::test::eventually(
        [&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_StartToFirstFrame(benchmark::State& state) {
    std::unique_ptr<pig::gui::test::Xvfb> x;
    try {
        x = pig::gui::test::Xvfb::start();
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }
    const fs::path scratch =
        fs::temp_directory_path() / ("pig-gui-start-bench-" + std::to_string(::getpid()));
    const fs::path runtime = scratch / "run";
    const fs::path data = scratch / "data";
    fs::create_directories(runtime);
    fs::create_directories(data);
    fs::permissions(scratch, fs::perms::owner_all);
    fs::permissions(runtime, fs::perms::owner_all);
    pig::engine::SqliteSettingsStore(data / "settings.sqlite").set_int("age", 30);
    const fs::path assets =
        pig::gui::test::assets_with_media(PIG_BENCH_BUILD_ASSETS, PIG_SOURCE_DIR "/assets");

    const std::vector<std::vector<std::string>> programs = {
        {PIG_MINIMAL_SDL},
        {PIG_GUI_BINARY, "--assets", assets.string(), "--data", data.string(),
         "--exit-after-first-frame"},
    };
    std::vector<std::vector<double>> times(programs.size());
    bool ok = true;
    // Untimed: fills the data folder and warms the page cache.
    for (const auto& p : programs) ok = ok && run(p, x->display(), runtime) > 0;
    std::size_t round = 0;
    for (auto _ : state) {
        if (!ok) break;
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t i = (round + k) % programs.size();
            const double t = run(programs[i], x->display(), runtime);
            ok = ok && t > 0;
            times[i].push_back(t);
        }
        ++round;
        state.SetIterationTime(times[1].back());
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    if (!ok) return state.SkipWithError("a program did not show its first frame and exit cleanly");
    state.counters["baseline_ms"] = 1000 * median(times[0]);
    state.counters["pig_gui_ms"] = 1000 * median(times[1]);
    state.counters["pig_gui_x"] = median(times[1]) / median(times[0]);
    state.SetLabel("pig-gui to its first frame and exit; _x: times the minimal SDL2 program");
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
