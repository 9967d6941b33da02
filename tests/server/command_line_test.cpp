// pig-server's command line over its configuration file.
#include "server/command_line.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace pig::server {
namespace {

using namespace std::chrono_literals;

// Runs the parser on `args` as if typed after the program name. `args` is a copy, and the name
// goes in before the pointers are collected, because inserting later could move the strings that
// `argv` points into. What goes to `out` is dropped; what goes to `err` reaches the caller when
// `errors` is given.
CommandLine parse(std::vector<std::string> args, std::string* errors = nullptr) {
    args.insert(args.begin(), "pig-server");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    auto r = parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err);
    if (errors) *errors = err.str();
    return r;
}

TEST(CommandLine, TheTurnTimeOutComesFromTheFlagElseTheFileElseTheDefault) {
    pig::test::TempDir dir("pig-server-cli");
    const auto file = (dir.path() / "config.json").string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // parser opens the file.
    std::ofstream(file) << R"({"match": {"turn_timeout_seconds": 7.5}})";
    struct Case {
        std::vector<std::string> extra;
        Millis expected;
    } cases[] = {
        {{}, 30000ms},
        {{"--config", file}, 7500ms},
        {{"--config", file, "--turn-timeout", "2"}, 2000ms},
        {{"--turn-timeout", "2", "--config", file}, 2000ms},
        {{"--turn-timeout", "0.5"}, 500ms},
    };
    // The fixed `--port` and `--db` keep each case acceptable, so the time-out is all that varies.
    // The third and fourth cases swap the two options: the flag beats the file in either order.
    for (const auto& c : cases) {
        std::vector<std::string> args{"--port", "0", "--db", "x.db"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = parse(args);
        ASSERT_TRUE(r.config) << ::testing::PrintToString(c.extra);
        EXPECT_EQ(r.config->turn_timeout, c.expected) << ::testing::PrintToString(c.extra);
    }
}

TEST(CommandLine, OptionsLandInTheConfigurationAndMistakesAreUsageErrors) {
    const auto r = parse(
        {"--port", "4700", "--db", "p.db", "--bind", "0.0.0.0", "--threads", "3", "--verbose"});
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->port, 4700);
    EXPECT_EQ(r.config->db_path, "p.db");
    EXPECT_EQ(r.config->bind_address, "0.0.0.0");
    EXPECT_EQ(r.config->threads, 3);
    EXPECT_TRUE(r.config->verbose);

    pig::test::TempDir dir("pig-server-cli");
    const auto bad_file = (dir.path() / "bad.json").string();
    // The key lacks the `_seconds` of the first test, so this file must be refused rather than
    // silently ignored.
    std::ofstream(bad_file) << R"({"match": {"turn_timeout": 7}})";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--db", "p.db"},
             {"--port", "0", "--db", "p.db", "--turn-timeout", "0"},
             {"--port", "0", "--db", "p.db", "--turn-timeout", "soon"},
             {"--port", "70000", "--db", "p.db"},
             {"--port", "0", "--db", "p.db", "--config", bad_file},
         }) {
        std::string err;
        const auto bad = parse(args, &err);
        EXPECT_FALSE(bad.config) << ::testing::PrintToString(args);
        EXPECT_EQ(bad.exit_status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(err.empty()) << ::testing::PrintToString(args);
    }
    // Help yields no configuration either, so the exit status is what tells it from a mistake: 0
    // against 2.
    const auto help = parse({"--help"});
    EXPECT_FALSE(help.config);
    EXPECT_EQ(help.exit_status, 0);
}

}  // namespace
}  // namespace pig::server
