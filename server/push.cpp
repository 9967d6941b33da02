// Sections: topics; connecting and stopping; publishing; the broker's events.
#include "push.hpp"

#include <mosquitto.h>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "random.hpp"

namespace pig::server {

using pig::log::log_error;
using pig::log::log_info;

// ---- topics

bool channel_token_ok(std::string_view token) {
    // The token becomes the end of a topic. A slash would add a topic level, plus and hash are
    // MQTT wildcards, and a zero byte would cut the C string short. A length of 128 passes, 129
    // does not.
    if (token.empty() || token.size() > 128) return false;
    for (char c : token) {
        if (c == '/' || c == '+' || c == '#' || c == '\0') return false;
    }
    return true;
}

// ---- connecting and stopping

PushSender::PushSender(const PushSettings& settings, Storage& storage, asio::io_context& events)
    : settings_(settings), storage_(storage), events_(events) {
    // The static initialiser runs once per process, however many senders are created.
    static const int init = mosquitto_lib_init();
    (void)init;
    static constexpr char kHex[] = "0123456789abcdef";
    client_id_ = "pig-server-";
    // Eight random bytes give 16 hex digits; a byte 0xa7 adds "a7". The id has to differ between
    // servers, because a broker drops the older of two clients that use the same one.
    for (auto b : random_bytes(8)) {
        client_id_ += kHex[b >> 4];
        client_id_ += kHex[b & 15];
    }
}

PushSender::~PushSender() {
    stop();
}

void PushSender::start() {
    // A malformed address throws, whereas a broker that cannot be reached yet is just logged
    // further down.
    const auto address = parse_mqtt_url(settings_.url);
    if (!address)
        throw std::runtime_error("push: not an mqtt://HOST:PORT address: " + settings_.url);
    std::lock_guard lock(mutex_);
    if (running_) return;
    // A clean session: what the server has not yet had acknowledged is in its own database.
    mosq_ = mosquitto_new(client_id_.c_str(), true, this);
    if (!mosq_) throw std::runtime_error("push: mosquitto_new failed");
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
        auto* p = static_cast<PushSender*>(self);
        // The library calls back on its own thread, so the work is posted to the events context.
        // The handler keeps a bare pointer: the sender must outlive the handlers posted for it.
        asio::post(p->events_, [p, rc] { p->on_connect(rc); });
    });
    mosquitto_disconnect_callback_set(mosq_, [](mosquitto*, void* self, int) {
        auto* p = static_cast<PushSender*>(self);
        asio::post(p->events_, [p] { p->on_disconnect(); });
    });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int mid) {
        auto* p = static_cast<PushSender*>(self);
        asio::post(p->events_, [p, mid] { p->on_published(mid); });
    });
    // Retries wait from 1 up to 30 seconds, growing exponentially.
    mosquitto_reconnect_delay_set(mosq_, 1, 30, true);
    // A broker that is down now is tried again by the library's thread.
    const int rc = mosquitto_connect_async(mosq_, address->host.c_str(), address->port, 30);
    if (rc != MOSQ_ERR_SUCCESS) {
        log_info("push: broker {}:{} not reachable yet ({})", address->host, address->port,
                 mosquitto_strerror(rc));
    }
    const int loop = mosquitto_loop_start(mosq_);
    if (loop != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        // Reset together with the destroy, so that a later start() begins afresh.
        mosq_ = nullptr;
        throw std::runtime_error(std::string("push: ") + mosquitto_strerror(loop));
    }
    // A connect event may already be posted by now, but its handler waits for mutex_, which is
    // held until start() returns, and so finds running_ set.
    running_ = true;
    log_info("push: publishing to {} (client {})", settings_.url, client_id_);
}

void PushSender::stop() {
    mosquitto* m = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        connected_ = false;
        // Taking the handle under the lock leaves it to one caller; a second stop() sees running_
        // false and returns. The teardown below then runs without the lock, as it may wait for the
        // library's thread.
        m = std::exchange(mosq_, nullptr);
    }
    mosquitto_disconnect(m);
    // Without force this waits for the thread to end, which it does because the disconnect came
    // first.
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
}

// ---- publishing

bool PushSender::publish_locked(const std::string& topic, const std::string& payload, int* mid) {
    // Quality of service 1, not retained: the broker acknowledges the message, and on_published
    // then receives the same mid. The caller holds mutex_ and has checked that the sender is
    // running.
    const int rc = mosquitto_publish(mosq_, mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        log_error("push: publishing to {} failed: {}", topic, mosquitto_strerror(rc));
        return false;
    }
    return true;
}

void PushSender::flush() {
    std::lock_guard lock(mutex_);
    flush_locked();
}

void PushSender::flush_locked() {
    // While offline the rows simply stay in storage; on_connect flushes them.
    if (!running_ || !connected_) return;
    for (const auto& row : storage_.pending_pushes()) {
        // Already published and waiting for acknowledgements; without this check every flush would
        // send the row again.
        if (outstanding_.count(row.id) != 0) continue;
        int sent = 0;
        for (const auto& token : storage_.channels(row.recipient)) {
            if (!channel_token_ok(token)) continue;  // stored before tokens were checked
            int mid = 0;
            if (publish_locked(settings_.device_prefix + token, row.data_json, &mid)) {
                // Recorded after the publish, yet the acknowledgement cannot overtake it, because
                // on_published needs the mutex held here.
                in_flight_[mid] = row.id;
                // Counts accepted publishes: with three tokens of which one is refused, the row
                // waits for two acknowledgements.
                ++sent;
            }
        }
        // A recipient without a channel keeps the row until it registers one or it ages out.
        if (sent > 0) outstanding_[row.id] = sent;
    }
}

void PushSender::maintain(std::int64_t now_unix) {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // Runs before the flush so that expired rows are not sent. With a maximum age of 3600 and a
    // time of 10000, the cutoff is 6400.
    const auto dropped = storage_.delete_pushes_before(now_unix - settings_.max_age_seconds);
    if (dropped > 0) log_info("push: {} notification(s) too old to send, dropped", dropped);
    flush_locked();
}

void PushSender::announce_match_available() {
    std::lock_guard lock(mutex_);
    if (!running_ || !connected_) return;
    const auto now = Clock::now();
    // The first announcement passes because no time is stored yet; later ones within the interval
    // are dropped, not queued.
    if (last_announcement_ && now - *last_announcement_ < settings_.available_interval) return;
    static const std::string kPayload =
        nlohmann::json{{"sender", "gioco_base"}, {"gioco_base_cmd", "partita_disponibile"}}.dump();
    int mid = 0;
    // The time is stored on success alone, so a failed attempt does not use up the interval.
    if (publish_locked(settings_.broadcast_topic, kPayload, &mid)) last_announcement_ = now;
}

// ---- the broker's events (on the events io_context)

void PushSender::on_connect(int rc) {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    if (rc != 0) {
        log_info("push: the broker refused the connection: {}", mosquitto_connack_string(rc));
        return;
    }
    log_info("push: connected to the broker");
    connected_ = true;
    // Everything unacknowledged goes again: the library may resend some of it as well.
    in_flight_.clear();
    // Cleared along with in_flight_ and before the flush: leftover counts would make flush_locked
    // skip those rows, although their message ids are forgotten.
    outstanding_.clear();
    flush_locked();
}

void PushSender::on_disconnect() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // The exchange returns the previous value, so the loss is logged once and not again for each
    // failed retry.
    if (connected_.exchange(false)) log_info("push: lost the broker; trying again");
}

void PushSender::on_published(int mid) {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    const auto it = in_flight_.find(mid);
    // Announcements are not entered in in_flight_, so their acknowledgements end here, as do those
    // for ids forgotten at a reconnect.
    if (it == in_flight_.end()) return;
    const auto row = it->second;
    in_flight_.erase(it);
    const auto out = outstanding_.find(row);
    if (out == outstanding_.end()) return;
    // A row sent to two channels goes from 2 to 1 on the first acknowledgement and stays stored;
    // the second brings it to 0 and deletes it.
    if (--out->second == 0) {
        outstanding_.erase(out);
        storage_.delete_push(row);
    }
}

}  // namespace pig::server
