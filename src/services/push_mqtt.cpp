/*
 * Keeps an MQTT connection going on a thread of its own and passes what arrives to the main
 * thread. check_dependencies starts the client; from then on network() connects and drives
 * mosquitto_loop, inside which the callbacks run. topics_ holds every topic wanted and each new
 * connection subscribes to all of them, so subscribe() may be called before the broker is reached.
 * Payloads wait in inbox_ for poll(), but subscription completions run directly on the network
 * thread. m_ guards the topics, the waiting completions, the message ids and the inbox; stop_m_
 * guards only stop_.
 */
#include "services/push_mqtt.hpp"

#include <mosquitto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/json_resource.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"

namespace pig::services {

using pig::log::log_error;
using pig::log::log_info;

std::optional<BrokerAddress> parse_broker_url(std::string_view url) {
    constexpr std::string_view scheme = "mqtt://";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    BrokerAddress a;
    std::string_view host = rest, port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    // A non-empty host means rest is not empty either, so front() is valid here. Only a bracketed
    // host may contain colons.
    const bool bracketed = rest.front() == '[';
    for (char c : host)
        if (c == '/' || c == '@' || c == '?' || c == '#' || c == ' ' || (!bracketed && c == ':'))
            return std::nullopt;
    if (!port.empty()) {
        int p = 0;
        const auto r = std::from_chars(port.data(), port.data() + port.size(), p);
        // from_chars stops at the first character that is no digit, so "1883x" or "1:2" is caught
        // by comparing the end pointer.
        if (r.ec != std::errc{} || r.ptr != port.data() + port.size() || p < 1 || p > 65535)
            return std::nullopt;
        a.port = p;
    }
    a.host = std::string(host);
    return a;
}

PushConfig PushConfig::load() {
    PushConfig c;
    engine::load_json_resource(
        "Config/push", "push configuration", "using the defaults", [&c](const nlohmann::json& doc) {
            // Filled apart from c, so that a throw halfway, also from value() on an entry of the
            // wrong type, leaves c with all its defaults.
            PushConfig r;
            r.broker = doc.value("broker", r.broker);
            r.topic = doc.value("topic", r.topic);
            if (!parse_broker_url(r.broker))
                throw std::invalid_argument("broker is not mqtt://HOST:PORT");
            if (r.topic.empty()) throw std::invalid_argument("empty topic");
            c = std::move(r);
        });
    return c;
}

std::string new_device_token() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no strong random bytes for the push token");
    std::string t;
    // The low six bits pick the character: byte 200 gives 200 & 63 = 8, which is 'I'.
    for (unsigned char b : bytes) t.push_back(kAlphabet[b & 63]);  // 64 symbols: no bias
    return t;
}

namespace {
// Must accept whatever new_device_token makes, or device_token would replace the stored id at
// every call. It also keeps out '+', '#' and '/', which have a meaning in the topic the token
// becomes part of.
bool token_ok(const std::string& t) {
    if (t.size() != 32) return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    return true;
}
}  // namespace

std::string device_token(engine::SettingsStore& store) {
    if (auto t = store.find_string(kDeviceTokenKey); t && token_ok(*t)) return *t;
    std::string t = new_device_token();
    // Saved before it is returned: the broker knows the device by this id, and a new one would
    // mean another session and another topic.
    store.set_string(kDeviceTokenKey, t);
    store.save();
    return t;
}

std::optional<DatiMessaggio> parse_push_payload(std::string_view payload) {
    if (payload.size() > kMaxPushPayload) return std::nullopt;
    // With exceptions off, bad JSON comes back as a discarded value.
    const auto doc = nlohmann::json::parse(payload, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    DatiMessaggio d;
    // {"a":"x","n":5,"l":[1]} gives "x", "5" and "[1]".
    for (const auto& [k, v] : doc.items()) d[k] = v.is_string() ? v.get<std::string>() : v.dump();
    return d;
}

MqttPush::MqttPush(BrokerAddress broker, std::string token)
    : broker_(std::move(broker)), token_(std::move(token)) {
    // The static runs the library's set-up once, before any client is made, however many objects
    // there are.
    static const int init = mosquitto_lib_init();
    (void)init;
}

// The thread is joined before the client is destroyed, because network() uses it until its last
// turn. The object must not be destroyed from a subscription completion, where the network thread
// would have to join itself.
MqttPush::~MqttPush() {
    if (network_.joinable()) {
        {
            std::lock_guard lock(stop_m_);
            // Set under the lock, so that the change cannot fall between the waiting thread's test
            // of stop_ and its sleep, which would lose the wake-up.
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

// Later calls do nothing once it has succeeded. started_ has no lock, so the calls must come from
// one thread.
bool MqttPush::start() {
    if (started_) return true;
    client_ = mosquitto_new(token_.c_str(), false, this);
    if (!client_) return false;
    // Tells the library that other threads use the client too: subscribe() sends from its caller's
    // thread while network() runs the loop.
    mosquitto_threaded_set(client_, true);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_disconnect_callback_set(client_, on_disconnect);
    mosquitto_subscribe_callback_set(client_, on_subscribe);
    mosquitto_message_callback_set(client_, on_message);
    {
        std::lock_guard lock(m_);
        const std::string device = std::string(kDeviceTopicPrefix) + token_;
        if (std::find(topics_.begin(), topics_.end(), device) == topics_.end())
            topics_.insert(topics_.begin(), device);
    }
    // Started last: the callbacks and the device's topic must be in place before a connection can
    // come up.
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
        if (!socket_open_) {
            // A reconnect reuses the host, port and 60-second keep-alive given to the first
            // connect, even if that one failed.
            const int rc = tried
                               ? mosquitto_reconnect(client_)
                               : mosquitto_connect(client_, broker_.host.c_str(), broker_.port, 60);
            tried = true;
            if (rc == MOSQ_ERR_SUCCESS) {
                socket_open_ = true;
                delay = 1;
            } else {
                // exchange gives the old value, so an outage is logged once and not at every
                // attempt; on_connect arms it again.
                if (!down_logged_.exchange(true))
                    log_info("push broker {}:{} not reached ({}); trying again in the background",
                             broker_.host, broker_.port, mosquitto_strerror(rc));
                std::unique_lock lock(stop_m_);
                // Returns early on a stop. The waits run 1, 2, 4, 8, 16, then 30, as 32 is cut to
                // the limit.
                stop_cv_.wait_for(lock, std::chrono::seconds(delay), [this] { return stop_; });
                delay = std::min(delay * 2, 30);
                continue;
            }
        }
        // Waits at most 100 ms for traffic, so a stop is noticed soon. After an error the next
        // turn tries to reconnect at once; only a failed attempt brings a wait.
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

// Several calls for one topic share its entry in topics_, and the first reply completes them all.
// client_ is still null before start(), but connected_ is false then, so it is not touched.
void MqttPush::subscribe(const std::string& topic, Completamento fatto) {
    std::lock_guard lock(m_);
    if (std::find(topics_.begin(), topics_.end(), topic) == topics_.end()) topics_.push_back(topic);
    waiting_[topic].push_back(std::move(fatto));
    if (connected_) subscribe_locked(topic);
}

// The caller holds m_. on_subscribe needs it as well, so a quick reply cannot be looked up before
// its message id is stored.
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
        // Taken out in one swap, so handlers run without the lock and may call subscribe();
        // messages arriving meanwhile wait for the next poll().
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
    // Set before m_ is taken: a subscribe() that still saw false has already put its topic in
    // topics_ for the loop below, and a later one sends its own request.
    p->connected_ = true;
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
    // Codes 0 to 2 are the granted QoS, higher ones a refusal. Each request names one topic, so
    // the first code is enough.
    if (count < 1 || granted[0] > 2) {
        t.stato = PushTask::Stato::fallito;
        t.errori.push_back("subscription refused by the broker");
    }
    {
        std::lock_guard lock(p->m_);
        const auto it = p->pending_mids_.find(mid);
        if (it == p->pending_mids_.end()) return;
        const auto w = p->waiting_.find(it->second);
        if (w != p->waiting_.end()) {
            done.swap(w->second);
            p->waiting_.erase(w);
        }
        p->pending_mids_.erase(it);
    }
    // Run after the lock is released, as a completion may call subscribe() again.
    for (auto& f : done) f(t);
}

void MqttPush::on_message(mosquitto*, void* self, const mosquitto_message* m) {
    auto* p = static_cast<MqttPush*>(self);
    if (m->payloadlen < 0 || static_cast<std::size_t>(m->payloadlen) > kMaxPushPayload) return;
    // The library frees the message after the callback, hence the copy.
    std::string payload(static_cast<const char*>(m->payload),
                        static_cast<std::size_t>(m->payloadlen));
    std::lock_guard lock(p->m_);
    p->inbox_.push_back(std::move(payload));
}

}  // namespace pig::services
