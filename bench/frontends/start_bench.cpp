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
// its first frame (both programs do that). Counters: the median of each program, and pig's
// against the minimal curses program ("pig_x"). "pig_before_main_ms" is `pig --version` to its
// exit: loading and binding the same shared libraries and the static constructors, the share
// of the start that comes before main.
//
// "pig_shared_libraries" counts the shared libraries the dynamic loader maps for pig before
// main (what `ldd` lists; the modules loaded later on first use are not among them).
//
// With PIG_BEFORE=/path/to/another/pig in the environment that binary runs in the same rounds
// ("pig_before_ms", "pig_before_x"): an earlier build, for before/after figures.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
    bool hung = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) {
            hung = true;  // silent for 10 s: the run has failed
            break;
        }
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        if (run.to_frame == 0) {
            seen.append(buf, static_cast<std::size_t>(n));
            if (seen.find(kScreenGivenBack) != std::string::npos)
                run.to_frame = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    if (hung) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.to_exit = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(master);
    if (!until_frame) run.to_frame = run.to_exit;
    run.ok = run.to_frame > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    bool until_frame = true;
};

// pig as a returning player starts it: its own data folder, the age already answered.
Program pig_program(std::string name, const std::string& binary, const fs::path& data) {
    pig::engine::SqliteSettingsStore(data / "settings.sqlite").set_int("age", 30);
    return {std::move(name),
            {binary, "--assets", PIG_SOURCE_DIR "/assets", "--data", data.string(),
             "--exit-after-first-frame"}};
}

// The loader's own list of what it maps for the binary (LD_TRACE_LOADED_OBJECTS: it lists and
// exits without running the program), counted; -1 when the list cannot be had.
int shared_libraries(const std::string& binary) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string listed;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        listed.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // One line per object; the vDSO and the loader itself are no libraries of the program.
    int count = 0;
    for (std::size_t at = 0; (at = listed.find(" => ", at)) != std::string::npos; ++at) ++count;
    return count;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The programs run in turn within every iteration (the first of the turn rotating), so a
// change in the machine's load falls on all of them alike. The iteration's time is pig's.
void BM_StartToFirstFrame(benchmark::State& state) {
    const fs::path scratch =
        fs::temp_directory_path() / ("pig-start-bench-" + std::to_string(::getpid()));
    const fs::path runtime = scratch / "run";
    fs::create_directories(runtime);
    fs::permissions(scratch, fs::perms::owner_all);
    fs::permissions(runtime, fs::perms::owner_all);

    std::vector<Program> programs;
    programs.push_back({"baseline", {PIG_MINIMAL_CURSES}});
    programs.push_back(pig_program("pig", PIG_BINARY, scratch / "data"));
    programs.push_back({"pig_before_main", {PIG_BINARY, "--version"}, false});
    if (const char* before = std::getenv("PIG_BEFORE"); before && *before)
        programs.push_back(pig_program("pig_before", before, scratch / "data-before"));

    std::vector<std::vector<double>> times(programs.size());
    bool ok = true;
    // Untimed: fills the data folders and warms the page cache.
    for (const auto& p : programs) ok = ok && run_on_pty(p.argv, runtime, p.until_frame).ok;
    std::size_t round = 0;
    for (auto _ : state) {
        if (!ok) break;
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const std::size_t i = (round + k) % programs.size();
            const Run r = run_on_pty(programs[i].argv, runtime, programs[i].until_frame);
            ok = ok && r.ok;
            times[i].push_back(r.to_frame);
        }
        ++round;
        state.SetIterationTime(times[1].back());
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    if (!ok) {
        state.SkipWithError("a program did not draw its first frame and exit cleanly");
        return;
    }
    const double baseline = median(times[0]);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const double m = median(times[i]);
        state.counters[programs[i].name + "_ms"] = 1000 * m;
        if (i != 0 && programs[i].until_frame)
            state.counters[programs[i].name + "_x"] = m / baseline;
    }
    state.counters["pig_shared_libraries"] = shared_libraries(PIG_BINARY);
    state.SetLabel("pig to its first frame; _x: times the minimal curses program");
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
