/*
 * Writes each analytics event as one JSON line to a file of the day and, when a collector address
 * is configured, also to a queue file that a worker thread posts in batches. log_event builds the
 * line once and gives it to both. The queue lives on disk, so unsent events survive a restart; its
 * mutex is shared by the callers of enqueue and the worker. A batch leaves the queue only after a
 * successful post, so a collector may receive an event more than once.
 */
#include "services/desktop_analytics.hpp"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <system_error>
#include <vector>

#include "engine/json_resource.hpp"
#include "log/log.hpp"

namespace pig::services {

namespace fs = std::filesystem;

AnalyticsConfig load_analytics_config() {
    AnalyticsConfig c;
    engine::load_json_resource(
        "Config/analytics", "analytics configuration", "the defaults are used",
        [&](const nlohmann::json& j) {
            AnalyticsConfig r;
            // A missing key keeps the default already in `r`.
            r.collector = j.value("collector", r.collector);
            r.max_file_bytes = j.value("max_file_bytes", r.max_file_bytes);
            r.max_files = j.value("max_files", r.max_files);
            r.max_queue_bytes = j.value("max_queue_bytes", r.max_queue_bytes);
            r.batch = j.value("batch", r.batch);
            r.retry_min = std::chrono::milliseconds(j.value("retry_min_ms", r.retry_min.count()));
            r.retry_max = std::chrono::milliseconds(j.value("retry_max_ms", r.retry_max.count()));
            // The worker relies on these: a batch of 0 would always read as an empty queue, and a
            // retry_min of 0 would stay 0 when doubled. With max_files 0, prune() would delete the
            // file just written.
            if (r.batch == 0 || r.max_files == 0 || r.retry_min.count() <= 0 ||
                r.retry_max < r.retry_min)
                throw std::invalid_argument("batch, max_files and retries must be positive");
            if (!r.collector.empty() && !is_http_url(r.collector))
                throw std::invalid_argument("the collector is not an http(s) address");
            // Copied out only when all checks have passed, so one bad value does not leave a
            // mixture of settings.
            c = r;
        });
    return c;
}

// One event as a single line: dump() without indentation escapes line breaks inside strings, which
// the line-based files and queue depend on. The ordered JSON keeps the keys as inserted, and a
// repeated parameter name keeps its last value.
std::string analytics_line(std::chrono::system_clock::time_point ts, const std::string& user_id,
                           const std::string& name, const AnalyticsService::Parametri& params) {
    nlohmann::ordered_json j;
    j["ts"] = std::chrono::duration_cast<std::chrono::milliseconds>(ts.time_since_epoch()).count();
    j["user_id"] = user_id;
    j["name"] = name;
    // Set before the loop so that an event without parameters still carries an empty object.
    j["params"] = nlohmann::ordered_json::object();
    for (const auto& [k, v] : params) j["params"][k] = v;
    // Invalid UTF-8 in a parameter is replaced rather than losing the event.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- files of the day

AnalyticsFileSink::AnalyticsFileSink(fs::path folder, std::size_t max_file_bytes,
                                     std::size_t max_files, WallClock clock)
    : folder_(std::move(folder)),
      max_file_bytes_(max_file_bytes),
      max_files_(max_files),
      clock_(std::move(clock)) {}

// The day is taken in UTC, so a new file starts at midnight UTC whatever the local time zone.
fs::path AnalyticsFileSink::file_of(std::chrono::system_clock::time_point t) const {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm day{};
    gmtime_r(&secs, &day);
    char name[32];
    std::strftime(name, sizeof name, "%Y-%m-%d.jsonl", &day);
    return folder_ / name;
}

void AnalyticsFileSink::write(const std::string& line) {
    const fs::path file = file_of(clock_());
    std::error_code ec;
    // A change of day prepares the folder again, allows one new "full" message and asks for a
    // prune.
    if (file != last_file_) {
        fs::create_directories(folder_, ec);
        // Replaces the folder's mode, even if it already existed, leaving access to its owner
        // alone.
        fs::permissions(folder_, fs::perms::owner_all, ec);
        last_file_ = file;
        full_logged_ = false;
        prune_after_write_ = true;
    }
    const auto size = fs::exists(file, ec) ? fs::file_size(file, ec) : 0;
    // The 1 is the newline. With a limit of 100 and 90 bytes in the file, a line of 9 still fits
    // (90 + 9 + 1 = 100) and one of 10 is dropped.
    if (size + line.size() + 1 > max_file_bytes_) {
        if (!full_logged_) log::log_error("analytics: {} is full; events dropped", file.string());
        full_logged_ = true;
        return;
    }
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << line << '\n';
    if (!out) log::log_error("analytics: cannot write {}", file.string());
    // Pruning waits until the new day's file exists, so that it is counted among max_files.
    if (prune_after_write_) {
        prune_after_write_ = false;
        prune();
    }
}

// Deletes the oldest day files beyond max_files: with a limit of 7 and 9 files present, the first
// two go. Files whose names do not match the day pattern are neither counted nor removed.
void AnalyticsFileSink::prune() {
    static const std::regex day_file(R"(\d{4}-\d{2}-\d{2}\.jsonl)");
    std::vector<fs::path> days;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
        if (entry.is_regular_file(ec) &&
            std::regex_match(entry.path().filename().string(), day_file))
            days.push_back(entry.path());
    std::sort(days.begin(), days.end());  // the names sort by day
    while (days.size() > max_files_) {
        fs::remove(days.front(), ec);
        days.erase(days.begin());
    }
}

// ---- the collector's queue

AnalyticsCollector::AnalyticsCollector(fs::path queue_file, std::string url, AnalyticsConfig config,
                                       HttpClient& http)
    : queue_file_(std::move(queue_file)),
      url_(std::move(url)),
      config_(std::move(config)),
      http_(http),
      worker_([this] { run(); }) {}

// The flag is set under the mutex so that the worker cannot miss it between testing and sleeping.
// The join comes before the members are destroyed, because the thread uses them.
AnalyticsCollector::~AnalyticsCollector() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Appends a line to the queue file; false when it would pass max_queue_bytes or cannot be written.
// It holds the mutex because the worker may be rewriting the same file.
bool AnalyticsCollector::enqueue(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        std::error_code ec;
        fs::create_directories(queue_file_.parent_path(), ec);
        const auto size = fs::exists(queue_file_, ec) ? fs::file_size(queue_file_, ec) : 0;
        if (size + line.size() + 1 > config_.max_queue_bytes) {
            if (!full_logged_) log::log_error("analytics: the collector's queue is full");
            full_logged_ = true;
            return false;
        }
        // Room again, so the next time the queue fills up it is logged once more.
        full_logged_ = false;
        std::ofstream out(queue_file_, std::ios::app | std::ios::binary);
        out << line << '\n';
        if (!out) {
            log::log_error("analytics: cannot write {}", queue_file_.string());
            return false;
        }
    }
    // Wakes a worker that is idle on an empty queue. One that is backing off tests only stop_, so
    // new events do not shorten its wait.
    wake_.notify_all();
    return true;
}

// Includes the lines of a batch still being posted, since they stay in the file until it succeeds.
std::size_t AnalyticsCollector::pending() const {
    std::lock_guard lock(mutex_);
    std::ifstream in(queue_file_, std::ios::binary);
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) n += !l.empty();
    return n;
}

// Reads up to config_.batch lines from the front without removing them. The caller holds the
// mutex.
std::vector<std::string> AnalyticsCollector::read_batch() const {
    std::vector<std::string> lines;
    std::ifstream in(queue_file_, std::ios::binary);
    for (std::string l; lines.size() < config_.batch && std::getline(in, l);)
        if (!l.empty()) lines.push_back(std::move(l));
    return lines;
}

// Removes the first `count` lines, with the mutex held by the caller. Empty lines are not counted,
// just as in read_batch(), so the count means the same lines. If the rewrite fails the old queue
// stays and its lines are sent again.
void AnalyticsCollector::drop_front(std::size_t count) {
    std::ifstream in(queue_file_, std::ios::binary);
    std::vector<std::string> rest;
    std::size_t skipped = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.empty()) continue;
        if (skipped < count) {
            ++skipped;
            continue;
        }
        rest.push_back(std::move(l));
    }
    in.close();
    // A new file renamed over the old one, so a crash leaves either the old queue or the new.
    const fs::path next = queue_file_.string() + ".next";
    {
        std::ofstream out(next, std::ios::trunc | std::ios::binary);
        for (const auto& l : rest) out << l << '\n';
        if (!out) {
            log::log_error("analytics: cannot rewrite {}", queue_file_.string());
            return;
        }
    }
    std::error_code ec;
    fs::rename(next, queue_file_, ec);
    if (ec) log::log_error("analytics: cannot replace {}: {}", queue_file_.string(), ec.message());
}

// The worker's loop: wait out any backoff, read a batch, post it, then drop it or retry later. The
// mutex is held except while waiting and while a request is created or destroyed.
void AnalyticsCollector::run() {
    using clock = std::chrono::steady_clock;
    auto backoff = config_.retry_min;
    auto next_try = clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        // next_try starts as the present, so lines left by an earlier run go out without delay.
        wake_.wait_until(lock, next_try, [&] { return stop_; });
        if (stop_) return;
        std::vector<std::string> batch = read_batch();
        if (batch.empty()) {
            wake_.wait(lock, [&] { return stop_ || !read_batch().empty(); });
            continue;
        }
        std::string body;
        for (const auto& l : batch) body += l + '\n';
        // Lines added from here on go to the end of the file, so the batch remains its first lines
        // and drop_front() can work by count alone.
        lock.unlock();
        auto request = http_.post(url_, body, "application/x-ndjson", config_.http);
        std::optional<HttpResult> result;
        lock.lock();
        // wait_for releases the mutex for up to 10 ms between polls, which lets enqueue() in, and
        // the destructor's notification ends the wait early.
        while (!stop_ && !(result = request->poll()))
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        if (!result) {  // stopping: the batch stays queued
            lock.unlock();
            request.reset();
            return;
        }
        lock.unlock();
        request.reset();
        lock.lock();
        if (result->kind == HttpResult::Kind::success) {
            drop_front(batch.size());
            backoff = config_.retry_min;
            next_try = clock::now();
        } else {
            log::log_info("analytics: the collector did not take {} events: {}", batch.size(),
                          result->error);
            next_try = clock::now() + backoff;
            // With retry_min 1000 and retry_max 5000 the successive waits are 1000, 2000, 4000,
            // 5000 and then 5000 each time, until a success sets the first value again.
            backoff = std::min(backoff * 2, config_.retry_max);
        }
    }
}

// ---- the service

DesktopAnalytics::DesktopAnalytics(const fs::path& data_dir, AnalyticsConfig config,
                                   WallClock clock, HttpClient* http)
    : files_(data_dir / "analytics", config.max_file_bytes, config.max_files, std::move(clock)) {
    if (!config.collector.empty()) {
        // Copied first because `config`, which holds the address, is moved from in the same call.
        const std::string url = config.collector;
        collector_ = std::make_unique<AnalyticsCollector>(data_dir / "analytics-queue.jsonl", url,
                                                          std::move(config),
                                                          http ? *http : HttpClient::current());
    }
}

void DesktopAnalytics::log_event(const std::string& name, const Parametri& parameters) {
    if (!enabled_) return;
    const std::string line = analytics_line(files_.now(), user_id_, name, parameters);
    files_.write(line);
    // The result is ignored: the event is lost only to the collector when its queue is full, as
    // the day's file is written separately.
    if (collector_) collector_->enqueue(line);
}

}  // namespace pig::services
