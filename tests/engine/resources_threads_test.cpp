// Resources looked up from several threads at once (texts are read off the main thread too),
// while the folder they are in changes: each lookup answers as the folder was at some moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/resources.hpp"
#include "temp_dir.hpp"

using pig::engine::Resources;
namespace fs = std::filesystem;

TEST(ResourcesThreads, LookupsFromSeveralThreadsWhileTheFolderChanges) {
    pig::test::TempDir dir("pig-res-threads");
    const fs::path casi = dir.path() / "Casi";
    fs::create_directories(casi);
    std::ofstream(casi / "a.wav") << "x";
    std::ofstream(casi / "b.png") << "x";
    fs::last_write_time(casi, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto saved = Resources::root();
    Resources::set_root(dir.path());

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto a = Resources::locate("Casi/a");
                if (a != casi / "a.txt" && a != casi / "a.wav") ++wrong;
                if (Resources::locate("Casi/b") != casi / "b.png") ++wrong;
                const auto names = Resources::list("Casi");
                if (names != std::vector<std::string>{"Casi/a", "Casi/b"}) ++wrong;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
            std::ofstream(casi / "a.txt") << "x";
        } else {
            fs::remove(casi / "a.txt");
        }
        // Old again, so that the readers keep listings between the changes.
        fs::last_write_time(casi, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Resources::locate("Casi/a"), std::optional<fs::path>(casi / "a.wav"));
    Resources::set_root(saved);
}
