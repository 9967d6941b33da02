// Two-level log (information and error) of the whole client, through spdlog.
// Tests can install a capture to assert on what was logged.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace pig::log {

enum class LogLevel { info, error };

void log_line(LogLevel level, std::string_view line);

template <class... Args>
void log_info(fmt::format_string<Args...> f, Args&&... args) {
    log_line(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void log_error(fmt::format_string<Args...> f, Args&&... args) {
    log_line(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
}

// Receives every line besides spdlog; an empty function removes the capture.
using LogCapture = std::function<void(LogLevel, std::string_view)>;
void set_log_capture(LogCapture capture);

// Silences the console output (the terminal frontend owns the screen); a file can take it over.
void log_to_file(const std::string& path);
void log_quiet();

}  // namespace pig::log
