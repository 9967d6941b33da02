// The log file's rotation and the debug level, through the real spdlog sinks in a temporary
// folder.
#include "log/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace pig::log;

namespace {

class LogFile : public ::testing::Test {
  protected:
    // The logger's settings outlive a test, and a capture set by a test refers to that test's
    // local variables. Both are reset here so that the next test starts without debug lines,
    // capture or file.
    void TearDown() override {
        set_debug(false);
        set_log_capture({});
        log_quiet();
    }
    // Closes the file (its sink goes), so that everything written is on disk.
    void close() { log_quiet(); }

    // Binary mode returns the bytes as they are on disk, without newline translation, so text
    // offsets agree with file sizes.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Directory order is unspecified. The set sorts the names, which lets a test compare them with
    // a fixed list.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Members are initialised in the order declared, so the folder has to come before the two
    // paths derived from it.
    pig::test::TempDir tmp{"pig-log"};
    const fs::path dir = tmp.path();
    const fs::path path = dir / "pig.log";
};

// Formatting it counts, to show that a dropped debug line is never formatted.
struct Costly {
    // Points at the test's counter because the formatter receives the object as const and could
    // not count in the object itself.
    int* formatted;
};

}  // namespace

// A specialisation of a fmt template cannot be declared inside the unnamed namespace above, so it
// stands outside. Inheriting from the string_view formatter supplies the parsing of the format
// specification.
template <>
struct fmt::formatter<Costly> : fmt::formatter<std::string_view> {
    auto format(const Costly& c, fmt::format_context& ctx) const {
        ++*c.formatted;
        return fmt::formatter<std::string_view>::format("costly", ctx);
    }
};

TEST_F(LogFile, RotatesWithinABoundedSizeAndFileCount) {
    log_to_file(path.string());
    const std::string filler(200, 'x');
    // Only the filler's 200 bytes are counted. Each line also carries its own text and a prefix,
    // so the total surely passes twice the bound and the oldest lines have to be dropped.
    const std::size_t lines = 2 * kLogFiles * kLogFileBytes / filler.size();  // twice the bound
    for (std::size_t i = 0; i < lines; ++i) log_info("line {} {}", i, filler);
    close();

    // Stops the test when the file count changes, because the expected names are written out for
    // exactly three files.
    ASSERT_EQ(kLogFiles, 3u) << "the names below follow the count";
    EXPECT_EQ(files(), (std::set<std::string>{"pig.log", "pig.1.log", "pig.2.log"}));
    for (const auto& name : files()) {
        const auto size = fs::file_size(dir / name);
        EXPECT_LE(size, kLogFileBytes) << name;
        if (name != "pig.log") {
            // A file is rotated when the next line no longer fits, so it falls short of the limit
            // by less than one line. A line is the filler plus a short prefix, well under the 400
            // bytes allowed here. The current file may have just been started and is left out.
            EXPECT_GT(size, kLogFileBytes - 2 * filler.size())
                << name << " is filled before it rotates";
        }
    }
    const std::string newest = read(path);
    // The space after the number keeps a line from matching a longer number that begins with the
    // same digits.
    EXPECT_NE(newest.find(fmt::format("line {} ", lines - 1)), std::string::npos);
    EXPECT_EQ(read(dir / "pig.2.log").find("line 0 "), std::string::npos)
        << "the oldest lines are gone";
}

TEST_F(LogFile, AStartAppendsToTheFileThereAndKeepsTheBound) {
    std::ofstream(path) << "from the last run\n";
    log_to_file(path.string());
    log_info("this run");
    close();
    const std::string text = read(path);
    // Searching backwards from position 0 can only match at the very start, so this shows that the
    // old text was kept and nothing was put before it.
    EXPECT_EQ(text.rfind("from the last run\n", 0), 0u);
    EXPECT_NE(text.find("[info] this run"), std::string::npos);

    // The file is exactly at its limit, so the first new line cannot fit. The old content must
    // move whole to pig.1.log, which is why that file's size is compared for equality, and the
    // line opens a new pig.log.
    std::ofstream(path, std::ios::trunc) << std::string(kLogFileBytes, 'o');  // a full file
    log_to_file(path.string());
    log_info("after a full file");
    close();
    EXPECT_LE(fs::file_size(path), kLogFileBytes);
    EXPECT_NE(read(path).find("after a full file"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir / "pig.1.log"), kLogFileBytes);
}

TEST_F(LogFile, DebugLinesAreOffByDefaultAndOnWhenAsked) {
    std::vector<std::pair<LogLevel, std::string>> seen;
    set_log_capture([&](LogLevel l, std::string_view s) { seen.emplace_back(l, s); });
    log_to_file(path.string());
    int formatted = 0;

    EXPECT_FALSE(debug_enabled());
    log_debug("hidden {}", Costly{&formatted});
    // This call takes finished text, so there is no formatting to count. The line has to be
    // dropped by its level alone.
    log_line(LogLevel::debug, "hidden too");
    log_info("info");
    log_error("error");
    EXPECT_EQ(formatted, 0) << "a dropped debug line is not even formatted";

    set_debug(true);
    log_debug("shown {}", Costly{&formatted});
    log_info("info again");
    // Switching off again in mid-run shows that the level is looked at for each line and not fixed
    // when the file is opened.
    set_debug(false);
    log_debug("hidden again");
    close();

    using Line = std::pair<LogLevel, std::string>;
    // The capture receives the bare message, without the level tag that the file adds, and in the
    // order logged.
    EXPECT_EQ(seen, (std::vector<Line>{{LogLevel::info, "info"},
                                       {LogLevel::error, "error"},
                                       {LogLevel::debug, "shown costly"},
                                       {LogLevel::info, "info again"}}));
    const std::string text = read(path);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_NE(text.find("[debug] shown costly"), std::string::npos);
    EXPECT_NE(text.find("[info] info again"), std::string::npos);
    EXPECT_NE(text.find("[error] error"), std::string::npos);
}

// A line goes to the outputs unless they are silenced, and to a capture; with neither it is not
// even formatted. Debug lines need to be switched on besides.
TEST_F(LogFile, ALineNobodyTakesIsNotFormatted) {
    enum class Sink { none, capture, file, capture_and_file };
    const struct {
        Sink sink;
        bool debug;
        bool info_wanted, debug_wanted;
    } rows[] = {
        {Sink::none, false, false, false},          {Sink::none, true, false, false},
        {Sink::capture, false, true, false},        {Sink::capture, true, true, true},
        {Sink::file, false, true, false},           {Sink::file, true, true, true},
        {Sink::capture_and_file, true, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "sink " << static_cast<int>(r.sink) << " debug " << r.debug);
        // Each row starts from no output at all, otherwise the file opened by an earlier row would
        // still take lines.
        log_quiet();
        set_log_capture({});
        std::vector<std::string> seen;
        if (r.sink == Sink::capture || r.sink == Sink::capture_and_file)
            set_log_capture([&](LogLevel, std::string_view l) { seen.emplace_back(l); });
        if (r.sink == Sink::file || r.sink == Sink::capture_and_file) log_to_file(path.string());
        set_debug(r.debug);

        EXPECT_EQ(log_wanted(LogLevel::info), r.info_wanted);
        EXPECT_EQ(log_wanted(LogLevel::error), r.info_wanted);
        EXPECT_EQ(log_wanted(LogLevel::debug), r.debug_wanted);
        int formatted = 0;
        log_info("i {}", Costly{&formatted});
        log_error("e {}", Costly{&formatted});
        log_debug("d {}", Costly{&formatted});
        // The flags count as 0 or 1: the information and error lines share one, the debug line has
        // its own. With both outputs and debug on, the count is 2 * 1 + 1 = 3 and not 6, since a
        // line is formatted once however many outputs take it.
        EXPECT_EQ(formatted, 2 * r.info_wanted + r.debug_wanted);
        if (r.sink == Sink::capture || r.sink == Sink::capture_and_file) {
            std::vector<std::string> expected{"i costly", "e costly"};
            if (r.debug_wanted) expected.emplace_back("d costly");
            EXPECT_EQ(seen, expected);
        }
        set_debug(false);
        // The capture refers to this row's vector, which is destroyed at the end of the iteration,
        // so it has to be dropped first.
        set_log_capture({});
    }
    close();
    // The file took the lines of its rows (the last one appended to the earlier ones).
    const std::string text = read(path);
    EXPECT_NE(text.find("[info] i costly"), std::string::npos);
    EXPECT_NE(text.find("[debug] d costly"), std::string::npos);
}

// A run ended by a signal or a kill keeps what it logged: information lines reach the file as
// they are written, buffered ones at log_flush and, left alone, within the flush interval.
TEST_F(LogFile, LinesReachTheOpenFileWithoutClosingIt) {
    enum class Then { nothing, flush, wait };
    struct Case {
        LogLevel level;
        Then then;
        const char* what;
    };
    const Case cases[] = {{LogLevel::info, Then::nothing, "an information line at once"},
                          {LogLevel::error, Then::nothing, "an error line at once"},
                          {LogLevel::debug, Then::flush, "a debug line at log_flush"},
                          {LogLevel::debug, Then::wait, "a debug line within the interval"}};
    set_debug(true);
    log_to_file(path.string());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The running number makes each line unique, so a line from an earlier case cannot satisfy
        // the search.
        const std::string line = fmt::format("line {} of the open file", n++);
        log_line(c.level, line);
        if (c.then == Then::flush) log_flush();
        if (c.then == Then::wait) {
            // Generous: the interval is a second, a loaded machine may be slow to run it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The file is read afresh on each pass while the logger still holds it open. The loop
            // ends as soon as the line appears, and after a timeout the expectation below reports
            // the failure.
            while (read(path).find(line) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(read(path).find(line), std::string::npos);
    }
}
