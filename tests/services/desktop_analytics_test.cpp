// The desktop analytics service: lines in files of the day with their caps, and the collector's
// on-disk queue against a loopback collector that is down first.
#include "services/desktop_analytics.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http_peer.hpp"
#include "log/log.hpp"
#include "services/modules/curl_http.hpp"
#include "temp_dir.hpp"
#include "test_wait.hpp"

using namespace pig::services;
using services_test::HttpPeer;
using services_test::HttpReply;
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// 2026-12-26T23:59:58Z.
const system_clock::time_point kLateOnBoxingDay{std::chrono::seconds(1798329598)};

// A file that cannot be opened gives an empty vector, just as an empty file does. A last line
// without its newline still counts.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A line cut short makes parse() throw and a line without a name makes at() throw, so a damaged
// file fails the test instead of being skipped over.
std::vector<std::string> names_in(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(nlohmann::json::parse(l).at("name"));
    return out;
}

class Analytics : public ::testing::Test {
  protected:
    Analytics() { pig::log::log_quiet(); }
    // Both caps are far above what the tests write: a line here is well under 200 bytes against
    // 100000. A test that is about a cap lowers that one itself.
    AnalyticsConfig config() {
        AnalyticsConfig c;
        c.max_file_bytes = 100000;
        c.max_files = 30;
        return c;
    }
    // The clock reads the fixture's now at every call, so a test moves the service's time by
    // changing that member. The lambda holds this, so the service must not outlive the fixture;
    // the tests keep it in a local.
    std::unique_ptr<DesktopAnalytics> service(AnalyticsConfig c, HttpClient* http = nullptr) {
        auto s = std::make_unique<DesktopAnalytics>(
            dir.path(), c, [this] { return now; }, http);
        s->set_collection_enabled(true);
        return s;
    }
    fs::path day(const char* name) { return dir.path() / "analytics" / name; }

    pig::test::TempDir dir{"pig-analytics"};
    system_clock::time_point now = kLateOnBoxingDay;
};

TEST_F(Analytics, LineFormatKeepsParameterOrder) {
    // The text is compared, not the parsed JSON, because nlohmann's default object sorts its keys.
    // "shared" before "lingua" is against the alphabet, so a sorted map on the way would show. The
    // time is in milliseconds: 1798329598 s and 123 ms give 1798329598123.
    const std::string l =
        analytics_line(kLateOnBoxingDay + std::chrono::milliseconds(123), "*42",
                       "Prima_share_social", {{"shared", "2"}, {"lingua", "ITALIANO"}});
    EXPECT_EQ(l, R"({"ts":1798329598123,"user_id":"*42","name":"Prima_share_social",)"
                 R"("params":{"shared":"2","lingua":"ITALIANO"}})");
    EXPECT_EQ(analytics_line(kLateOnBoxingDay, "", "login", {}),
              R"({"ts":1798329598000,"user_id":"","name":"login","params":{}})");
}

TEST_F(Analytics, EventsGoToTheFileOfTheirUtcDay) {
    auto s = service(config());
    s->set_user_id("*7");
    s->log_event("a", {});
    now += std::chrono::seconds(1);  // 23:59:59
    s->log_event("b", {{"k", "v"}});
    // 23:59:59 plus two seconds is 00:00:01 on the 27th.
    now += std::chrono::seconds(2);  // the next day
    s->log_event("c", {});
    // The service is still alive here, so a line must have reached its file by the time
    // log_event() returns, not at shutdown.
    EXPECT_EQ(names_in(lines_of(day("2026-12-26.jsonl"))), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names_in(lines_of(day("2026-12-27.jsonl"))), (std::vector<std::string>{"c"}));
    const auto b = nlohmann::json::parse(lines_of(day("2026-12-26.jsonl"))[1]);
    EXPECT_EQ(b.at("user_id"), "*7");
    EXPECT_EQ(b.at("params").at("k"), "v");
}

TEST_F(Analytics, NothingIsWrittenBeforeCollectionIsEnabled) {
    // Built directly because service() would switch collection on.
    auto s = std::make_unique<DesktopAnalytics>(dir.path(), config(), [this] { return now; });
    s->log_event("presto", {});
    EXPECT_FALSE(fs::exists(day("2026-12-26.jsonl")));
}

TEST_F(Analytics, FullFileDropsLinesUntilTheNextDay) {
    auto c = config();
    // The extra byte is the newline. The events logged below have the same length: no user id, the
    // same name, and a time that stays at 13 digits.
    const std::size_t line = analytics_line(now, "", "e", {}).size() + 1;
    c.max_file_bytes = 3 * line;  // exactly three lines
    auto s = service(c);
    // Lines one to three fill the file to the byte, which is still allowed; four and five would
    // pass the cap and are dropped, not put in a second file.
    for (int i = 0; i < 5; ++i) s->log_event("e", {});
    EXPECT_EQ(lines_of(day("2026-12-26.jsonl")).size(), 3u);
    EXPECT_LE(fs::file_size(day("2026-12-26.jsonl")), c.max_file_bytes);
    // 23:59:58 plus an hour is 00:59:58 on the 27th, so a new file starts with its own allowance.
    now += std::chrono::hours(1);
    s->log_event("e", {});
    EXPECT_EQ(lines_of(day("2026-12-27.jsonl")).size(), 1u);
}

TEST_F(Analytics, OnlyTheNewestDaysAreKept) {
    auto c = config();
    c.max_files = 3;
    fs::create_directories(dir.path() / "analytics");
    // A foreign file in the folder must neither be deleted nor count as one of the three days.
    std::ofstream(dir.path() / "analytics" / "notes.txt") << "not a day file";
    auto s = service(c);
    // The events fall on the 26th to the 30th. With three files allowed, the 26th and 27th go. The
    // clock ends on the 31st, but nothing is logged then, so that day has no file.
    for (int i = 0; i < 5; ++i) {
        s->log_event("e", {});
        now += std::chrono::hours(24);
    }
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(dir.path() / "analytics"))
        left.push_back(f.path().filename().string());
    // directory_iterator gives the names in no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2026-12-28.jsonl", "2026-12-29.jsonl",
                                              "2026-12-30.jsonl", "notes.txt"}));
}

TEST(AnalyticsConfigFile, ShippedConfigurationHasNoCollector) {
    std::ifstream in(PIG_SOURCE_DIR "/assets/Config/analytics.json");
    const auto j = nlohmann::json::parse(in);
    EXPECT_EQ(j.at("collector"), "");
}

// The libcurl client, counting the POSTs started.
class CountingPosts : public HttpClient {
  public:
    // Atomic because the test waits on this count without driving the service, whose posts are
    // made in the background meanwhile.
    std::atomic<int> posts{0};
    std::unique_ptr<HttpRequest> get(const std::string& url, const HttpOptions& o) override {
        return inner_.get(url, o);
    }
    std::unique_ptr<HttpRequest> post(const std::string& url, const std::string& body,
                                      const std::string& type, const HttpOptions& o) override {
        // Counted before the request is made, so attempts that find nobody listening count too.
        ++posts;
        return inner_.post(url, body, type, o);
    }

  private:
    CurlHttpClient inner_;
};

TEST_F(Analytics, QueuedEventsReachTheCollectorOnceInOrderWhenItComesUp) {
    // Chosen before anything listens on it, so the same collector address is dead in the first
    // half and answered by the peer in the second.
    const std::uint16_t port = services_test::unused_port();
    auto c = config();
    c.collector = "http://127.0.0.1:" + std::to_string(port) + "/eventi";
    c.batch = 2;
    // Short waits between attempts let several failures happen within the test's patience.
    c.retry_min = std::chrono::milliseconds(5);
    c.retry_max = std::chrono::milliseconds(40);
    CountingPosts http;

    // Down: the events wait on disk, also past the end of the service.
    {
        auto s = service(c, &http);
        for (int i = 0; i < 5; ++i) s->log_event("e" + std::to_string(i), {});
        ASSERT_TRUE(pig::test::eventually([&] { return http.posts >= 3; }));
        // Three attempts have started and all five events are still pending: a failed post must
        // not take anything off the queue.
        EXPECT_EQ(s->collector()->pending(), 5u);
    }
    EXPECT_EQ(lines_of(dir.path() / "analytics-queue.jsonl").size(), 5u);

    // Up, refusing its first batch once: nothing is lost or sent twice.
    std::atomic<int> answered{0};
    std::vector<std::string> taken;  // peer thread, read after the peer has stopped
    {
        // The handler refers to answered and taken, so both are declared outside this block and
        // outlive the peer.
        HttpPeer peer(
            [&](const services_test::HttpRequestSeen& r) {
                // The increment gives the old value, so just the first request sees 0. Its body is
                // not recorded, and its events can reach taken only if the service sends them
                // again.
                if (answered++ == 0) return HttpReply{503, "busy"};
                // The body carries one JSON event per line, as the queue file does.
                std::istringstream body(r.body);
                for (std::string l; std::getline(body, l);) taken.push_back(l);
                return HttpReply{200, ""};
            },
            port);
        auto s = service(c, &http);
        // Queued behind the five events the earlier service left on disk, so it must come out
        // last.
        s->log_event("e5", {});
        ASSERT_TRUE(pig::test::eventually([&] { return s->collector()->pending() == 0; }));
        for (const auto& r : peer.requests()) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.target, "/eventi");
        }
    }
    EXPECT_EQ(names_in(taken), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4", "e5"}));
    // The day's file gets each event once, when it is logged. The second service adds e5 to what
    // the first wrote, and sending the old queue again adds nothing.
    EXPECT_EQ(names_in(lines_of(day("2026-12-26.jsonl"))),
              (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4", "e5"}));
}

TEST_F(Analytics, FullQueueRefusesNewEventsButKeepsTheFile) {
    const std::uint16_t port = services_test::unused_port();
    auto c = config();
    c.collector = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Room for exactly two lines with their newlines, so the third and fourth events are refused
    // by the queue.
    c.max_queue_bytes = 2 * (analytics_line(now, "", "e", {}).size() + 1);
    // With a minute between attempts and nobody listening, the queue cannot drain while the test
    // looks at it.
    c.retry_min = std::chrono::seconds(60);
    c.retry_max = std::chrono::seconds(60);
    auto s = service(c);
    for (int i = 0; i < 4; ++i) s->log_event("e", {});
    EXPECT_EQ(s->collector()->pending(), 2u);
    // The day's file has a cap of its own, so a full queue does not keep events out of it.
    EXPECT_EQ(lines_of(day("2026-12-26.jsonl")).size(), 4u);
}

}  // namespace
