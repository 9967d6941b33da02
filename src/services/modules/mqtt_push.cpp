// The MQTT module: MqttPush over libmosquitto. The log and the payload parser are the
// program's own (exported to modules).
#include <mosquitto.h>

#include <algorithm>
#include <chrono>

#include "log/log.hpp"
#include "services/modules/mqtt_push.hpp"

namespace pig::services {

using pig::log::log_error;
using pig::log::log_info;

// No connection is opened here; start() does that on the first check_dependencies().
MqttPush::MqttPush(BrokerAddress broker, std::string token)
    : broker_(std::move(broker)), token_(std::move(token)) {
    // A function-local static runs the library's global set-up once per process, however many
    // clients are made, and before the first mosquitto_new().
    static const int init = mosquitto_lib_init();
    (void)init;
}

// The thread is joined before the client is destroyed, because network() uses client_ until it
// returns. Without a successful start() there is neither thread nor client, and both blocks are
// skipped.
MqttPush::~MqttPush() {
    if (network_.joinable()) {
        {
            // Set under stop_m_ so that the change cannot fall between the waiting thread's test
            // of stop_ and its sleep, where the notify would be lost.
            std::lock_guard lock(stop_m_);
            stop_ = true;
        }
        stop_cv_.notify_all();
        network_.join();
    }
    if (client_) {
        if (connected_) mosquitto_disconnect(client_);
        mosquitto_destroy(client_);
    }
}

bool MqttPush::start() {
    if (started_) return true;
    // The token is the client id and clean session is off, so the broker can keep this device's
    // subscriptions and queued messages between connections; a changing id would lose them.
    client_ = mosquitto_new(token_.c_str(), false, this);
    if (!client_) return false;
    // subscribe() may enter the library from another thread than the one in mosquitto_loop(), and
    // the library must be told, since its own loop thread is not used.
    mosquitto_threaded_set(client_, true);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_disconnect_callback_set(client_, on_disconnect);
    mosquitto_subscribe_callback_set(client_, on_subscribe);
    mosquitto_message_callback_set(client_, on_message);
    {
        std::lock_guard lock(m_);
        // The device's own topic is listed before the thread starts, so the first on_connect()
        // already subscribes to it.
        const std::string device = std::string(kDeviceTopicPrefix) + token_;
        if (std::find(topics_.begin(), topics_.end(), device) == topics_.end())
            topics_.insert(topics_.begin(), device);
    }
    network_ = std::thread([this] { network(); });
    started_ = true;
    return true;
}

// The network thread: connects, runs the client, and after a failure waits 1, 2, 4 ... up to
// 30 seconds before the next attempt. Only the callbacks' queues reach the main thread.
void MqttPush::network() {
    bool tried = false;
    int delay = 1;
    for (;;) {
        {
            std::lock_guard lock(stop_m_);
            if (stop_) return;
        }
        // An open socket is not yet a session: connected_ is set only by on_connect(), which runs
        // inside mosquitto_loop() once the broker has answered.
        if (!socket_open_) {
            const int rc = tried
                               ? mosquitto_reconnect(client_)
                               : mosquitto_connect(client_, broker_.host.c_str(), broker_.port, 60);
            tried = true;
            if (rc == MOSQ_ERR_SUCCESS) {
                socket_open_ = true;
                delay = 1;
            } else {
                if (!down_logged_.exchange(true))
                    log_info("push broker {}:{} not reached ({}); trying again in the background",
                             broker_.host, broker_.port, mosquitto_strerror(rc));
                std::unique_lock lock(stop_m_);
                stop_cv_.wait_for(lock, std::chrono::seconds(delay), [this] { return stop_; });
                // After 16 the doubled 32 is cut to 30. Setting stop_ ends the wait early, and the
                // top of the loop then returns.
                delay = std::min(delay * 2, 30);
                continue;
            }
        }
        // The 100 ms limit brings an idle connection back to the stop_ test, so the destructor's
        // join does not hang on a quiet broker.
        if (mosquitto_loop(client_, 100, 1) != MOSQ_ERR_SUCCESS) {
            socket_open_ = false;
            connected_ = false;
        }
    }
}

void MqttPush::check_dependencies(Completamento fatto) {
    PushTask t;
    if (!start()) {
        t.stato = PushTask::Stato::fallito;
        t.errori.push_back("the MQTT client could not start");
    }
    fatto(t);
}

// The topic is listed before connected_ is read, so when the session is not up yet on_connect()
// finds it in topics_. The completion waits for on_subscribe() and therefore runs on the network
// thread.
void MqttPush::subscribe(const std::string& topic, Completamento fatto) {
    std::lock_guard lock(m_);
    if (std::find(topics_.begin(), topics_.end(), topic) == topics_.end()) topics_.push_back(topic);
    waiting_[topic].push_back(std::move(fatto));
    if (connected_) subscribe_locked(topic);
}

// The caller holds m_. on_subscribe() takes the same lock, so even a quick answer cannot look for
// mid before it is stored here.
void MqttPush::subscribe_locked(const std::string& topic) {
    int mid = 0;
    const int rc = mosquitto_subscribe(client_, &mid, topic.c_str(), 1);
    if (rc == MOSQ_ERR_SUCCESS) pending_mids_[mid] = topic;
    // Otherwise the next connection subscribes again.
}

void MqttPush::get_token(Completamento fatto) {
    PushTask t;
    t.risultato = token_;
    fatto(t);
}

void MqttPush::poll() {
    std::vector<std::string> now;
    {
        std::lock_guard lock(m_);
        // Swapping keeps the lock short, and raising after its release lets a handler call
        // subscribe(), which takes m_ itself.
        now.swap(inbox_);
    }
    for (const auto& p : now) {
        auto data = parse_push_payload(p);
        if (!data) {
            log_info("push message dropped: not a JSON object of at most {} bytes",
                     kMaxPushPayload);
            continue;
        }
        message_received.raise(MessaggioPush{std::move(*data)});
    }
}

void MqttPush::on_connect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPush*>(self);
    if (rc != 0) {
        if (!p->down_logged_.exchange(true)) log_error("push broker refused: {}", rc);
        return;
    }
    p->connected_ = true;
    // Lets the next outage be logged once more.
    p->down_logged_ = false;
    log_info("push broker {}:{} connected", p->broker_.host, p->broker_.port);
    std::lock_guard lock(p->m_);
    for (const auto& t : p->topics_) p->subscribe_locked(t);
}

void MqttPush::on_disconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPush*>(self);
    p->connected_ = false;
    if (rc != 0 && !p->down_logged_.exchange(true))
        log_info("push broker lost, trying again in the background");
}

void MqttPush::on_subscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
    auto* p = static_cast<MqttPush*>(self);
    std::vector<Completamento> done;
    PushTask t;
    // Each request names one topic, so the first code decides: 0 to 2 is the granted QoS, 128 a
    // refusal.
    if (count < 1 || granted[0] > 2) {
        t.stato = PushTask::Stato::fallito;
        t.errori.push_back("subscription refused by the broker");
    }
    {
        std::lock_guard lock(p->m_);
        const auto it = p->pending_mids_.find(mid);
        if (it == p->pending_mids_.end()) return;
        const auto w = p->waiting_.find(it->second);
        // One answer completes every caller waiting for the topic; the answer to a repeated
        // request then finds no entry and only drops its mid.
        if (w != p->waiting_.end()) {
            done.swap(w->second);
            p->waiting_.erase(w);
        }
        p->pending_mids_.erase(it);
    }
    // Run with m_ released, since a completion may call subscribe().
    for (auto& f : done) f(t);
}

void MqttPush::on_message(mosquitto*, void* self, const mosquitto_message* m) {
    auto* p = static_cast<MqttPush*>(self);
    if (m->payloadlen < 0 || static_cast<std::size_t>(m->payloadlen) > kMaxPushPayload) return;
    // Copied because the library frees the message once the callback returns.
    std::string payload(static_cast<const char*>(m->payload),
                        static_cast<std::size_t>(m->payloadlen));
    std::lock_guard lock(p->m_);
    p->inbox_.push_back(std::move(payload));
}

}  // namespace pig::services

extern "C" void pig_mqtt_module(const pig::services::BrokerAddress& broker,
                                const std::string& token,
                                std::unique_ptr<pig::services::PushService>& out) {
    out = std::make_unique<pig::services::MqttPush>(broker, token);
}
