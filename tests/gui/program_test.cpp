// Where no window can be opened: GuiApp says so with pig::gui::Unavailable, and the built pig-gui
// says so on one line and plays in the terminal instead (run on a pseudo-terminal of its own).
// With a display, pig-gui draws its first frame in a window and exits cleanly.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings.hpp"
#include "gui_fixture.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace pig::gui::test {
namespace {

// Sets or clears environment variables for a scope and puts them back afterwards.
class Env {
  public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first, it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A display number with no server behind it.
std::string display_without_server() {
    for (int n = 139; n > 90; --n) {
        const std::string d = ":" + std::to_string(n);
        if (::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0 &&
            !display_answers(d))
            return d;
    }
    return ":139";
}

class NoDisplayTest : public GuiTest {};

TEST_F(NoDisplayTest, GuiAppSaysThereIsNoDisplay) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        const char* driver;
    };
    const Case cases[] = {
        {"no DISPLAY, the X11 driver asked for", std::nullopt, "x11"},
        {"no DISPLAY, no driver named", std::nullopt, nullptr},
        {"a DISPLAY with no server", display_without_server(), "x11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.set("DISPLAY", c.display ? c.display->c_str() : nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("SDL_VIDEODRIVER", c.driver);
        try {
            open();
            ADD_FAILURE() << "a window was opened";
        } catch (const Unavailable& e) {
            EXPECT_NE(std::string(e.what()).find("no display"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(app.has_value());
    }
    // And with the display back, a window opens in the same process.
    open();
    EXPECT_TRUE(frame());
}

struct ProgramRun {
    std::string output;  // everything written to the terminal
    int status = -1;
    bool finished = false;
};

// pig-gui on a pseudo-terminal of 80x24 with `env` applied in the child.
ProgramRun run_pig_gui(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::optional<std::string>>>& env) {
    std::vector<std::string> argv_s = {PIG_GUI_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return {};
    if (child == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        for (const auto& [name, value] : env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramRun run;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{master, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left, 1000)));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
            run.finished = true;  // EIO once the child has closed the terminal
            break;
        }
        run.output.append(buf, static_cast<std::size_t>(n));
    }
    if (!run.finished) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(PigGuiProgram, WithoutADisplayItSaysSoAndPlaysInTheTerminalWithOneInAWindow) {
    Xvfb& x = shared_xvfb();
    const std::string no_display = display_without_server();
    struct Case {
        const char* name;
        std::optional<std::string> display;
        bool window;
    };
    const Case cases[] = {
        {"no DISPLAY", std::nullopt, false},
        {"a DISPLAY with no server", no_display, false},
        {"the test's Xvfb", x.display(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pig::test::TempDir data("pig-gui-program");
        // A returning player: the age was answered, the first screen is the menu.
        engine::SqliteSettingsStore(data.path() / "settings.sqlite").set_int("age", 30);
        const ProgramRun run = run_pig_gui({"--assets", assets_under_test().string(), "--data",
                                            data.path().string(), "--exit-after-first-frame"},
                                           {{"DISPLAY", c.display},
                                            {"WAYLAND_DISPLAY", std::nullopt},
                                            {"SDL_VIDEODRIVER", std::nullopt},
                                            {"SDL_AUDIODRIVER", std::string("dummy")},
                                            {"SDL_RENDER_DRIVER", std::string("software")},
                                            {"XDG_RUNTIME_DIR", data.path().string()}});
        ASSERT_TRUE(run.finished) << "pig-gui did not end after its first frame\n" << run.output;
        EXPECT_EQ(run.status, 0) << run.output;
        const bool said = run.output.find("pig-gui: no display") != std::string::npos &&
                          run.output.find("playing in the terminal") != std::string::npos;
        // The terminal game gives the terminal back with the end of its alternate screen.
        const bool terminal = run.output.find("\033[?1049l") != std::string::npos;
        EXPECT_EQ(said, !c.window) << run.output;
        EXPECT_EQ(terminal, !c.window) << run.output;
        if (!c.window) {
            EXPECT_NE(run.output.find("Single player"), std::string::npos)
                << "the terminal's menu\n"
                << run.output;
        }
    }
}

}  // namespace
}  // namespace pig::gui::test
