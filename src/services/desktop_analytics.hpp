// The desktop's analytics service: every event is one JSON line in a file of the day in the data
// folder and, when a collector address is configured, also queued on disk and sent in batches by
// HTTP POST from a worker thread, so that events made offline arrive once the collector answers.
//
// Line format (one JSON object per line, UTF-8, keys in this order):
//   {"ts":1798243200123,"user_id":"*12345","name":"Prima_share_social",
//    "params":{"shared":"2","lingua":"ITALIANO"}}
// ts: milliseconds since 1970-01-01 UTC; user_id: the id last set (empty before); params: the
// event's text parameters in the order given ({} when none). Setting the user id, a user
// property or the session time-out is not an event and writes no line.
//
// Files: <data>/analytics/YYYY-MM-DD.jsonl (the UTC day of the event), at most max_file_bytes
// each (a line that does not fit is dropped and logged once per file), at most max_files kept
// (the oldest days go first). Queue: <data>/analytics-queue.jsonl, at most max_queue_bytes; a
// batch leaves it only once the collector has answered 2xx to the POST (a body of the batch's
// lines, application/x-ndjson), so a failure keeps it for the next try, after a back-off that
// doubles from retry_min up to retry_max.
//
// Configuration: Config/analytics {"collector": "", "max_file_bytes": ..., "max_files": ...,
// "max_queue_bytes": ..., "batch": ..., "retry_min_ms": ..., "retry_max_ms": ...}.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/analytics_service.hpp"
#include "services/http_client.hpp"

namespace pig::services {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

struct AnalyticsConfig {
    std::string collector;  // empty: files only
    std::size_t max_file_bytes = 1024 * 1024;
    std::size_t max_files = 30;
    std::size_t max_queue_bytes = 4 * 1024 * 1024;
    std::size_t batch = 50;
    std::chrono::milliseconds retry_min{1000};
    std::chrono::milliseconds retry_max{60000};
    HttpOptions http;
};

// Config/analytics over the defaults; a missing or malformed resource is logged and gives them.
AnalyticsConfig load_analytics_config();

std::string analytics_line(std::chrono::system_clock::time_point ts, const std::string& user_id,
                           const std::string& name, const AnalyticsService::Parametri& params);

class AnalyticsFileSink {
  public:
    AnalyticsFileSink(std::filesystem::path folder, std::size_t max_file_bytes,
                      std::size_t max_files, WallClock clock);
    // Appends the line (without its line feed) to the file of the clock's day.
    void write(const std::string& line);
    std::filesystem::path file_of(std::chrono::system_clock::time_point t) const;
    std::chrono::system_clock::time_point now() const { return clock_(); }

  private:
    void prune();

    std::filesystem::path folder_;
    std::size_t max_file_bytes_;
    std::size_t max_files_;
    WallClock clock_;
    std::filesystem::path last_file_;
    bool full_logged_ = false;
    bool prune_after_write_ = false;
};

class AnalyticsCollector {
  public:
    AnalyticsCollector(std::filesystem::path queue_file, std::string url, AnalyticsConfig config,
                       HttpClient& http);
    // Stops the worker (an unfinished POST is cancelled; its batch stays queued).
    ~AnalyticsCollector();
    AnalyticsCollector(const AnalyticsCollector&) = delete;
    AnalyticsCollector& operator=(const AnalyticsCollector&) = delete;

    // Queues a line for the collector; false (logged) when the queue is full.
    bool enqueue(const std::string& line);
    // Lines still queued.
    std::size_t pending() const;

  private:
    void run();
    std::vector<std::string> read_batch() const;
    void drop_front(std::size_t lines);

    const std::filesystem::path queue_file_;
    const std::string url_;
    const AnalyticsConfig config_;
    HttpClient& http_;
    mutable std::mutex mutex_;  // the queue file and the fields below
    std::condition_variable wake_;
    bool stop_ = false;
    bool full_logged_ = false;
    std::thread worker_;  // last: started once everything it reads exists
};

class DesktopAnalytics : public AnalyticsService {
  public:
    DesktopAnalytics(
        const std::filesystem::path& data_dir, AnalyticsConfig config,
        WallClock clock = [] { return std::chrono::system_clock::now(); },
        HttpClient* http = nullptr);

    void set_collection_enabled(bool on) override { enabled_ = on; }
    void set_user_property(const std::string&, const std::string&) override {}
    void set_user_id(const std::string& id) override { user_id_ = id; }
    void set_session_timeout(std::chrono::seconds) override {}
    void log_event(const std::string& name, const Parametri& parameters) override;

    AnalyticsCollector* collector() { return collector_.get(); }

  private:
    AnalyticsFileSink files_;
    std::unique_ptr<AnalyticsCollector> collector_;
    std::string user_id_;
    bool enabled_ = false;
};

}  // namespace pig::services
