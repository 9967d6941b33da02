// Device::open_url with a real opener program: a script the test writes, which notes its process
// id and its arguments, and can be held until the test lets it end.
#include "engine/device.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "recorder.hpp"
#include "temp_dir.hpp"

using namespace pig::engine;
using pig::engine::testing::kFrame;
namespace fs = std::filesystem;

namespace {

// Notes its arguments and where its input and error output go, waits while DIR/hold exists (a
// minute at most), then notes its process id.
constexpr const char* kScript = R"(#!/bin/sh
printf '%s|%s' "$#" "$1" > DIR/args
{ readlink /proc/$$/fd/0; readlink /proc/$$/fd/2; } > DIR/streams
n=0
while [ -e DIR/hold ] && [ $n -lt 6000 ]; do sleep 0.01; n=$((n + 1)); done
echo $$ > DIR/pid.new && mv DIR/pid.new DIR/pid
)";

class OpenUrl : public ::testing::Test {
  protected:
    void SetUp() override {
        opener = dir / "opener";
        std::string script = kScript;
        for (auto at = script.find("DIR"); at != std::string::npos; at = script.find("DIR"))
            script.replace(at, 3, "'" + dir.string() + "'");
        std::ofstream(opener) << script;
        fs::permissions(opener, fs::perms::owner_all);
        Device::reset();
        Device::set_opener(opener.string());
    }
    void TearDown() override {
        fs::remove(dir / "hold");
        // Nothing of ours may outlive the test, even when it failed half way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Device::reap_openers() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Device::reset();
    }

    // Steps frames until the opener has been reaped, with a generous deadline.
    bool frames_until_reaped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            engine.step(kFrame);
            if (Device::running_openers() == 0 && fs::exists(dir / "pid")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::string read(const char* name) const {
        std::ifstream in(dir / name);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The opener is gone for good: not a child of ours, so not a zombie either.
    void expect_reaped() const {
        const pid_t pid = std::stoi(read("pid"));
        errno = 0;
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "left as a zombie";
        EXPECT_EQ(errno, ECHILD);
    }

    pig::test::TempDir tmp{"pig-opener"};
    const fs::path dir = tmp.path();
    fs::path opener;
    Engine engine;
};

}  // namespace

TEST_F(OpenUrl, TheOpenerGetsTheAddressAsItsOneArgumentAndIsReaped) {
    const std::string url = "https://example.org/a?b=1&c=$(touch%20x);d=`id`";
    ASSERT_TRUE(Device::open_url(url));
    ASSERT_TRUE(frames_until_reaped());
    EXPECT_EQ(read("args"), "1|" + url) << "no shell between the game and the opener";
    EXPECT_EQ(read("streams"), "/dev/null\n/dev/null\n")
        << "the opener never reads from or writes onto the game's screen";
    expect_reaped();
}

TEST_F(OpenUrl, AnOpenerThatOutlivesTheCallIsReapedOnceItEnds) {
    std::ofstream(dir / "hold") << "";
    ASSERT_TRUE(Device::open_url("https://example.org/slow")) << "the call does not wait for it";
    engine.run_frames(5, kFrame);
    EXPECT_EQ(Device::running_openers(), 1u);
    fs::remove(dir / "hold");
    ASSERT_TRUE(frames_until_reaped());
    expect_reaped();
}

TEST_F(OpenUrl, AMissingOpenerIsAFailedOpen) {
    Device::set_opener((dir / "none").string());
    EXPECT_FALSE(Device::open_url("https://example.org/"));
    EXPECT_EQ(Device::running_openers(), 0u);
}

namespace {
// Sets $BROWSER for one test and puts back what was there.
struct BrowserEnv {
    std::optional<std::string> before;
    explicit BrowserEnv(const char* value) {
        if (const char* b = std::getenv("BROWSER")) before = b;
        if (value)
            ::setenv("BROWSER", value, 1);
        else
            ::unsetenv("BROWSER");
    }
    ~BrowserEnv() {
        if (before)
            ::setenv("BROWSER", before->c_str(), 1);
        else
            ::unsetenv("BROWSER");
    }
};
}  // namespace

TEST(OpenerCommand, BrowserVariableIsHonouredWithoutAShell) {
    const std::string url = "https://example.org/a?b=1";
    const struct {
        const char* browser;  // null: unset
        std::vector<std::string> command;
    } cases[] = {
        {nullptr, {"xdg-open", url}},
        {"", {"xdg-open", url}},
        {"firefox", {"firefox", url}},
        {"firefox --new-window", {"firefox", "--new-window", url}},
        {"lynx -dump %s", {"lynx", "-dump", url}},
        {"first:second %s", {"first", url}},
        {"w3m '$(id)'", {"w3m", "'$(id)'", url}},
        {"  ", {"xdg-open", url}},
    };
    for (const auto& c : cases) {
        Device::reset();
        BrowserEnv env(c.browser);
        EXPECT_EQ(Device::opener_command(url), c.command) << (c.browser ? c.browser : "(unset)");
    }
    BrowserEnv env("firefox");
    Device::set_opener("/opt/opener");
    EXPECT_EQ(Device::opener_command(url), (std::vector<std::string>{"/opt/opener", url}))
        << "an opener set by the program wins";
    Device::reset();
}

TEST_F(OpenUrl, TheBrowserVariableStartsItsProgram) {
    Device::reset();  // no opener of the program's own: $BROWSER decides
    BrowserEnv env(opener.c_str());
    const std::string url = "https://example.org/from-browser-variable";
    ASSERT_TRUE(Device::open_url(url));
    ASSERT_TRUE(frames_until_reaped());
    EXPECT_EQ(read("args"), "1|" + url);
    expect_reaped();
}
