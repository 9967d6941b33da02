#include "engine/settings.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "log/log.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

using namespace pig::engine;
namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const std::string& tag) {
    // Unique to this process and call, and not there yet.
    static int n = 0;
    auto dir = fs::temp_directory_path() / ("pig-settings-" + tag + "-" +
                                            std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    return dir;
}

class StoreTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            dir_ = fresh_dir("param");
            store_ = std::make_unique<SqliteSettingsStore>(dir_ / "s.sqlite");
        } else {
            store_ = std::make_unique<MemorySettingsStore>();
        }
    }
    void TearDown() override {
        store_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
    std::unique_ptr<SettingsStore> store_;
};

}  // namespace

// Both stores behave the same behind the one interface.
TEST_P(StoreTest, TextsAndIntegersUnderKeys) {
    SettingsStore& s = *store_;
    EXPECT_FALSE(s.has_key("lingua"));
    EXPECT_EQ(s.get_string("lingua", "ENGLISH"), "ENGLISH");
    s.set_string("lingua", "GERMAN");
    s.set_int("scritta", 1);
    s.set_string("empty", "");
    EXPECT_EQ(s.get_string("lingua"), "GERMAN");
    EXPECT_EQ(s.get_int("scritta"), 1);
    EXPECT_TRUE(s.has_key("empty"));
    EXPECT_EQ(s.find_string("empty"), std::optional<std::string>(""));
    EXPECT_EQ(s.find_int("lingua"), std::nullopt) << "a text is not an integer";
    s.set_int("lingua", 7);
    EXPECT_EQ(s.find_string("lingua"), std::nullopt) << "the last set decides the kind";
    EXPECT_EQ(s.get_int("lingua"), 7);
    s.set_string("quote", "it's \"ünïcödé\"; DROP TABLE settings;--");
    EXPECT_EQ(s.get_string("quote"), "it's \"ünïcödé\"; DROP TABLE settings;--");
    s.delete_key("lingua");
    EXPECT_FALSE(s.has_key("lingua"));
    s.delete_all();
    EXPECT_FALSE(s.has_key("scritta"));
    EXPECT_FALSE(s.has_key("quote"));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sqlite" : "Memory"; });

TEST(SqliteSettings, ValuesSurviveReopeningOwnerOnlyInWalMode) {
    const auto dir = fresh_dir("reopen");
    const auto file = dir / "nested" / "settings.sqlite";
    {
        SqliteSettingsStore s(file);
        s.set_string("sfondo", "rovere-naturale");
        s.set_int("musica", 0);
    }
    {
        SqliteSettingsStore s(file);
        EXPECT_EQ(s.get_string("sfondo"), "rovere-naturale");
        EXPECT_EQ(s.find_int("musica"), std::optional<std::int32_t>(0));
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // WAL mode is a property of the file.
    std::ifstream in(file, std::ios::binary);
    char header[20];
    in.read(header, 20);
    EXPECT_EQ(header[18], 2) << "write version 2 means WAL";
    fs::remove_all(dir);
}

TEST(SqliteSettings, NothingCommittedIsLostWhenTheProcessIsKilled) {
    const auto dir = fresh_dir("kill");
    const auto file = dir / "settings.sqlite";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        SqliteSettingsStore s(file);
        for (std::int32_t i = 0;; ++i) {
            s.set_int("k" + std::to_string(i), i);
            s.set_string("last", std::to_string(i));
            // Reported only once both sets have returned.
            if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
        }
    }
    ::close(fds[1]);
    std::int32_t last = -1, v = 0;
    while (last < 200 && ::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(fds[0], &v, sizeof v) == sizeof v) last = v;
    ::close(fds[0]);
    ASSERT_GE(last, 200);
    SqliteSettingsStore s(file);
    for (std::int32_t i = 0; i <= last; ++i)
        ASSERT_EQ(s.find_int("k" + std::to_string(i)), std::optional<std::int32_t>(i)) << i;
    EXPECT_GE(std::stoi(s.get_string("last")), last);
    fs::remove_all(dir);
}

TEST(OpenSettings, ACorruptFileIsMovedAsideAndDefaultsUsed) {
    const auto dir = fresh_dir("corrupt");
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "settings.sqlite", std::ios::binary);
        out << std::string(4096, 'x');
    }
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    auto store = open_settings(dir);
    set_log_capture({});
    ASSERT_TRUE(store);
    EXPECT_NE(dynamic_cast<SqliteSettingsStore*>(store.get()), nullptr);
    EXPECT_FALSE(store->has_key("lingua"));
    store->set_string("lingua", "ITALIANO");
    EXPECT_EQ(store->get_string("lingua"), "ITALIANO");
    ASSERT_EQ(errors.size(), 1u);
    int aside = 0;
    for (const auto& f : fs::directory_iterator(dir))
        if (f.path().filename().string().find("settings.sqlite.corrupt-") == 0) ++aside;
    EXPECT_EQ(aside, 1);
    fs::remove_all(dir);
}

TEST(OpenSettings, AnUnusableFolderFallsBackToMemory) {
    const auto dir = fresh_dir("blocked");
    fs::create_directories(dir.parent_path());
    { std::ofstream(dir) << "a file where the folder should be"; }
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    auto store = open_settings(dir);
    set_log_capture({});
    EXPECT_NE(dynamic_cast<MemorySettingsStore*>(store.get()), nullptr);
    store->set_int("a", 1);
    EXPECT_EQ(store->get_int("a"), 1);
    EXPECT_EQ(errors.size(), 1u);
    fs::remove(dir);
}

TEST(OpenSettings, DataFolderFollowsXdg) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(default_data_dir(), fs::path("/tmp/xdg-test/pig"));
    ::setenv("XDG_DATA_HOME", "", 1);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(default_data_dir(), fs::path(home) / ".local/share/pig");
    }
    if (old) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}
