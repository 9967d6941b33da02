#include "log/log.hpp"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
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
// Whether the outputs write anywhere (the console at start) and whether a capture is set; the
// two are what log_wanted asks, so a line nobody takes is not formatted.
std::atomic<bool> outputs_live{true};
std::atomic<bool> capture_set{false};

// The logger's one sink distributes to the outputs, which change under its lock: spdlog's
// periodic flush runs on a thread of its own and must never meet an output list being replaced.
struct Log {
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs;
    std::shared_ptr<spdlog::logger> logger;
};

Log& the_log() {
    static Log l = [] {
        auto outputs = std::make_shared<spdlog::sinks::dist_sink_mt>(
            std::vector<spdlog::sink_ptr>{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()});
        auto lg = std::make_shared<spdlog::logger>("pig", outputs);
        spdlog::register_logger(lg);
        // The console's pattern; a file added later keeps spdlog's, with the date.
        lg->set_pattern("[%H:%M:%S.%e] [%l] %v");
        // Debug lines are let through or dropped before they get here.
        lg->set_level(spdlog::level::debug);
        return Log{outputs, lg};
    }();
    return l;
}

std::shared_ptr<spdlog::logger>& logger() {
    return the_log().logger;
}

}  // namespace

void log_line(LogLevel level, std::string_view line) {
    if (!log_wanted(level)) return;
    switch (level) {
        case LogLevel::debug:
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

bool log_wanted(LogLevel level) {
    if (level == LogLevel::debug && !debug_enabled()) return false;
    return outputs_live.load(std::memory_order_relaxed) ||
           capture_set.load(std::memory_order_relaxed);
}

void set_log_capture(LogCapture c) {
    std::lock_guard lock(capture_mutex());
    capture_set.store(static_cast<bool>(c), std::memory_order_relaxed);
    capture() = std::move(c);
}

void log_to_file(const std::string& path) {
    // spdlog counts the rotated files besides the one written.
    auto sink =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kLogFileBytes, kLogFiles - 1);
    the_log().outputs->set_sinks({sink});
    outputs_live.store(true, std::memory_order_relaxed);
    // Information lines are few and are what someone reads after a hang or a kill: each reaches
    // the file at once. Debug lines (--debug only) reach it within a second.
    logger()->flush_on(spdlog::level::info);
    static std::once_flag periodic;
    std::call_once(periodic, [] { spdlog::flush_every(kLogFlushInterval); });
}

void log_quiet() {
    the_log().outputs->set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
    outputs_live.store(false, std::memory_order_relaxed);
}

void log_flush() {
    logger()->flush();
}

}  // namespace pig::log
