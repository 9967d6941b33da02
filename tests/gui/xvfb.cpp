#include "xvfb.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "test_wait.hpp"

namespace pig::gui::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: a loaded two-core machine under a sanitizer may take seconds to bring Xvfb up.
constexpr auto kStartDeadline = std::chrono::seconds(60);
constexpr auto kStopDeadline = std::chrono::seconds(20);

std::string find_xvfb() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path p = fs::path(dir.empty() ? "." : dir) / "Xvfb";
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    throw std::runtime_error("Xvfb is not installed (the graphical tests need the xvfb package)");
}

bool display_taken(int n) {
    std::error_code ec;
    return fs::exists("/tmp/.X" + std::to_string(n) + "-lock", ec) ||
           fs::exists("/tmp/.X11-unix/X" + std::to_string(n), ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for the child to end, at most `within`; true when it has.
bool reap(pid_t pid, Clock::duration within) {
    return pig::test::eventually(
        [pid] {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            return r == pid || (r < 0 && errno == ECHILD);
        },
        within);
}

struct Attempt {
    enum class Outcome { ready, display_busy, failed } outcome;
    pid_t pid = -1;
    std::string log;
};

// The pid written in the display's lock file (0: no lock or unreadable).
pid_t lock_owner(int n) {
    std::ifstream in("/tmp/.X" + std::to_string(n) + "-lock");
    long pid = 0;
    in >> pid;
    return in ? static_cast<pid_t>(pid) : 0;
}

Attempt try_display(const std::string& xvfb, int n, const std::string& screen) {
    const fs::path log_path =
        fs::temp_directory_path() /
        ("pig-xvfb-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".log");
    // Everything the child needs is prepared before the fork: after it, only exec-safe calls.
    const std::string display = ":" + std::to_string(n);
    std::vector<std::string> args = {xvfb,   display,     "-screen", "0",
                                     screen, "-nolisten", "tcp",     "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log_str = log_path.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        const int log = ::open(log_str.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        if (null >= 0) ::dup2(null, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    // Ready when the lock of the display is ours (the server takes it atomically, so a server
    // of another test on the same number cannot pass for ours) and a client gets in.
    Attempt a;
    a.pid = pid;
    bool ended = false;
    const bool ready = pig::test::eventually(
        [&] {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                return true;
            }
            return lock_owner(n) == pid && display_answers(display);
        },
        kStartDeadline);
    std::error_code ec;
    if (ready && !ended) {
        a.outcome = Attempt::Outcome::ready;
        fs::remove(log_path, ec);
        return a;
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        reap(pid, kStopDeadline);
    }
    a.log = read_file(log_path);
    fs::remove(log_path, ec);
    // Another process took the display between the look at its lock and the start.
    const bool busy = a.log.find("already active") != std::string::npos ||
                      a.log.find("lock") != std::string::npos;
    a.outcome = ended && busy ? Attempt::Outcome::display_busy : Attempt::Outcome::failed;
    if (!ended) a.log += "\n(no client got in within the deadline)";
    return a;
}

}  // namespace

bool display_answers(const std::string& display) {
    Display* d = ::XOpenDisplay(display.c_str());
    if (!d) return false;
    ::XCloseDisplay(d);
    return true;
}

std::unique_ptr<Xvfb> Xvfb::start(int first, int last, const std::string& screen) {
    const std::string xvfb = find_xvfb();
    std::string last_log;
    for (int n = first; n <= last; ++n) {
        if (display_taken(n)) continue;
        Attempt a = try_display(xvfb, n, screen);
        if (a.outcome == Attempt::Outcome::display_busy) continue;
        if (a.outcome == Attempt::Outcome::failed)
            throw std::runtime_error("Xvfb did not start on :" + std::to_string(n) + ":\n" + a.log);
        return std::make_unique<Xvfb>(n, a.pid);
    }
    throw std::runtime_error("no free X display in :" + std::to_string(first) +
                             "..:" + std::to_string(last));
}

void Xvfb::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, kStopDeadline)) {
        ::kill(pid_, SIGKILL);
        reap(pid_, kStopDeadline);
    }
    pid_ = -1;
}

Xvfb::~Xvfb() {
    stop();
}

Xvfb& shared_xvfb() {
    static const std::unique_ptr<Xvfb> server = [] {
        auto s = Xvfb::start();
        ::setenv("DISPLAY", s->display().c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        // The window's pixels through X11 itself, not an OpenGL texture: the same pixels on every
        // machine, and no Mesa driver loaded and unloaded behind the leak checker's back.
        ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        return s;
    }();
    return *server;
}

}  // namespace pig::gui::test
