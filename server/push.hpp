// Push notifications through an MQTT broker (libmosquitto, its own network thread, reconnecting
// by itself). A stored notification is published, QoS 1, to `device_prefix + token` for every
// channel token of its recipient, and deleted once the broker has acknowledged each of them;
// the ones stored while the broker is away go out, oldest first, when it is back (at least
// once: a notification in flight when the connection broke may arrive twice). Notifications
// older than the configured age are dropped. "A match is available" goes to the broadcast
// topic, at most once per interval, and only while the broker is reachable.
//
// Thread-safe. The broker's events are handed to `events` (an io_context the server runs), so
// nothing runs on the library's thread but a post; the hub may call in under its lock.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "storage.hpp"

struct mosquitto;

namespace pig::server {

// A channel token that can stand in a topic name: 1 to 128 bytes, none of '/', '+', '#', NUL.
bool channel_token_ok(std::string_view token);

class PushSender {
  public:
    using Clock = std::chrono::steady_clock;

    PushSender(const PushSettings& settings, Storage& storage, asio::io_context& events);
    ~PushSender();
    PushSender(const PushSender&) = delete;
    PushSender& operator=(const PushSender&) = delete;

    // Starts connecting; the broker may be down, the library keeps trying.
    void start();
    // Disconnects and joins the library's thread. Stored notifications stay stored.
    void stop();

    // Publishes every stored notification that is not on its way already, oldest first.
    void flush();
    // Drops the stored notifications older than the age limit, then flushes.
    void maintain(std::int64_t now_unix);
    // "A match is available" to every device, unless one went out within the interval.
    void announce_match_available();

    bool connected() const { return connected_.load(); }

  private:
    void on_connect(int rc);
    void on_disconnect();
    void on_published(int mid);
    void flush_locked();
    bool publish_locked(const std::string& topic, const std::string& payload, int* mid);

    const PushSettings settings_;
    Storage& storage_;
    asio::io_context& events_;
    std::string client_id_;

    std::mutex mutex_;
    mosquitto* mosq_ = nullptr;
    bool running_ = false;
    std::atomic<bool> connected_{false};
    std::map<int, std::int64_t> in_flight_;    // message id -> notification row
    std::map<std::int64_t, int> outstanding_;  // notification row -> publishes not yet acknowledged
    std::optional<Clock::time_point> last_announcement_;
};

}  // namespace pig::server
