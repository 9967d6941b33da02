// The log of the whole client, through spdlog: information and error for everything, and a
// debug level below them for diagnostic lines, dropped unless switched on.
// Tests can install a capture to assert on what was logged.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pig::log {

enum class LogLevel { debug, info, error };

// Writes a line; a debug line only while debug lines are on.
void log_line(LogLevel level, std::string_view line);

// Debug lines are off at start. Any thread may ask.
void set_debug(bool on);
bool debug_enabled();

// Whether a line of the level would reach anyone: an output that is not silenced, or a capture
// (and, for debug, debug lines on). Any thread may ask. A caller that builds a line's arguments
// at a cost asks first; the functions below ask themselves and format nothing otherwise.
bool log_wanted(LogLevel level);

template <class... Args>
void log_debug(fmt::format_string<Args...> f, Args&&... args) {
    if (log_wanted(LogLevel::debug))
        log_line(LogLevel::debug, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
    if (log_wanted(LogLevel::info))
        log_line(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
    if (log_wanted(LogLevel::error))
        log_line(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
}

// Receives every line written, besides spdlog; an empty function removes the capture.
using LogCapture = std::function<void(LogLevel, std::string_view)>;
void set_log_capture(LogCapture capture);

// The log file rotates so that it stays bounded: "pig.log" is renamed "pig.1.log" (and that one
// "pig.2.log") once the next line would take it past kLogFileBytes, and the oldest goes. At most
// kLogFiles files, the one written included.
inline constexpr std::size_t kLogFileBytes = 1024 * 1024;
inline constexpr std::size_t kLogFiles = 3;

// Silences the console output (the terminal frontend owns the screen); a file can take it over.
// log_to_file fails when the file cannot be opened. Once a file is written, what is buffered
// reaches it every kLogFlushInterval, and at once on log_flush (call it on every way out).
inline constexpr std::chrono::seconds kLogFlushInterval{1};
void log_to_file(const std::string& path);
void log_quiet();
void log_flush();

}  // namespace pig::log
