// The X server fixture itself: servers started side by side do not share a display, and none
// outlives its test, whether the test ends well or its process dies.
#include "xvfb.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_wait.hpp"

namespace pig::gui::test {
namespace {

namespace fs = std::filesystem;

// Reaps the process (an orphan adopted by this test process) once it has ended.
bool process_ended(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD && ::kill(pid, 0) != 0);
}

// The pid in a display's lock file, 0 when there is none. Other tests run beside these and may
// take a display number the moment it is free again, so "gone" means "not ours any more".
pid_t lock_owner(int number) {
    std::ifstream in("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

TEST(Xvfb, ServersSideBySideGetDisplaysOfTheirOwnAndGoWhenStopped) {
    auto a = Xvfb::start();
    auto b = Xvfb::start();
    EXPECT_NE(a->number(), b->number());
    EXPECT_TRUE(display_answers(a->display()));
    EXPECT_TRUE(display_answers(b->display()));
    const pid_t pid = a->pid();
    const std::string lock = "/tmp/.X" + std::to_string(a->number()) + "-lock";
    EXPECT_TRUE(fs::exists(lock));
    EXPECT_EQ(lock_owner(a->number()), pid);
    a->stop();
    EXPECT_EQ(::kill(pid, 0), -1) << "reaped by the fixture";
    EXPECT_NE(lock_owner(a->number()), pid) << "a server stopped by SIGTERM removes its lock";
    EXPECT_TRUE(display_answers(b->display())) << "stopping one leaves the other";
    a->stop();  // again: nothing happens, and no other process gets the signal
}

TEST(Xvfb, NoServerOutlivesATestProcessThatDies) {
    // The server's parent dies: this process adopts it, so that it can see it end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);  // the server gets no copy of the write end
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        auto s = Xvfb::start();
        const std::string line = std::to_string(s->pid()) + " " + std::to_string(s->number());
        if (::write(fds[1], line.data(), line.size()) < 0) ::_exit(3);
        ::close(fds[1]);
        std::abort();  // no destructor runs
    }
    ::close(fds[1]);
    std::string got;
    char buf[64];
    for (ssize_t k; (k = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(k));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child aborted after starting its server";
    pid_t server = 0;
    int number = 0;
    ASSERT_EQ(std::sscanf(got.c_str(), "%d %d", &server, &number), 2) << got;
    const bool ended = pig::test::eventually([&] { return process_ended(server); });
    EXPECT_TRUE(ended) << "Xvfb " << server << " still runs after its test died";
    EXPECT_NE(lock_owner(number), server) << "the display is still held by the dead test's server";
    if (!ended) {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }
}

}  // namespace
}  // namespace pig::gui::test
