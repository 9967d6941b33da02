#include "log/log.hpp"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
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

std::atomic<bool> debug_on{false};

std::shared_ptr<spdlog::logger>& logger() {
    static std::shared_ptr<spdlog::logger> l = [] {
        auto lg = spdlog::stderr_color_mt("pig");
        lg->set_pattern("[%H:%M:%S.%e] [%l] %v");
        // Debug lines are let through or dropped before they get here.
        lg->set_level(spdlog::level::debug);
        return lg;
    }();
    return l;
}

}  // namespace

void log_line(LogLevel level, std::string_view line) {
    switch (level) {
        case LogLevel::debug:
            if (!debug_enabled()) return;
            logger()->debug("{}", line);
            break;
        case LogLevel::info:
            logger()->info("{}", line);
            break;
        case LogLevel::error:
            logger()->error("{}", line);
            break;
    }
    std::lock_guard lock(capture_mutex());
    if (capture()) capture()(level, line);
}

void set_debug(bool on) {
    debug_on.store(on, std::memory_order_relaxed);
}

bool debug_enabled() {
    return debug_on.load(std::memory_order_relaxed);
}

void set_log_capture(LogCapture c) {
    std::lock_guard lock(capture_mutex());
    capture() = std::move(c);
}

void log_to_file(const std::string& path) {
    // spdlog counts the rotated files besides the one written.
    auto sink =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kLogFileBytes, kLogFiles - 1);
    logger()->sinks().clear();
    logger()->sinks().push_back(sink);
    // Information lines are few and are what someone reads after a hang or a kill: each reaches
    // the file at once. Debug lines (--debug only) are left to the buffer.
    logger()->flush_on(spdlog::level::info);
}

void log_quiet() {
    logger()->sinks().clear();
    logger()->sinks().push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
}

}  // namespace pig::log
