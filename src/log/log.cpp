#include "log/log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace pig::log {
namespace {

std::mutex& capture_mutex() {
    static std::mutex m;
    return m;
}

LogCapture& capture() {
    static LogCapture c;
    return c;
}

std::shared_ptr<spdlog::logger>& logger() {
    static std::shared_ptr<spdlog::logger> l = [] {
        auto lg = spdlog::stderr_color_mt("pig");
        lg->set_pattern("[%H:%M:%S.%e] [%l] %v");
        return lg;
    }();
    return l;
}

}  // namespace

void log_line(LogLevel level, std::string_view line) {
    if (level == LogLevel::error) {
        logger()->error("{}", line);
    } else {
        logger()->info("{}", line);
    }
    std::lock_guard lock(capture_mutex());
    if (capture()) capture()(level, line);
}

void set_log_capture(LogCapture c) {
    std::lock_guard lock(capture_mutex());
    capture() = std::move(c);
}

void log_to_file(const std::string& path) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false);
    logger()->sinks().clear();
    logger()->sinks().push_back(sink);
    logger()->flush_on(spdlog::level::err);
}

void log_quiet() {
    logger()->sinks().clear();
    logger()->sinks().push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
}

}  // namespace pig::log
