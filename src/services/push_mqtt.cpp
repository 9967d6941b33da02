/*
 * Prepares what the push service needs and puts off loading the MQTT module until it is used. The
 * broker address and topic come from a resource, the device token from the settings, and
 * make_mqtt_push() wraps address and token in a lazy service. Its first request loads the real
 * client, or a substitute that reports failure. Payloads received by the client are turned into
 * string maps by parse_push_payload().
 */
#include "services/push_mqtt.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/json_resource.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "services/module_loader.hpp"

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
        // Brackets let an IPv6 address hold colons: "[::1]:1884" has its ']' at 4, so the host is
        // "::1" and the rest ":1884" gives the port.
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
    // rest cannot be empty here, because a non-empty host was cut from it.
    const bool bracketed = rest.front() == '[';
    for (char c : host)
        if (c == '/' || c == '@' || c == '?' || c == '#' || c == ' ' || (!bracketed && c == ':'))
            return std::nullopt;
    if (!port.empty()) {
        int p = 0;
        const auto r = std::from_chars(port.data(), port.data() + port.size(), p);
        // from_chars() stops at the first character that is no digit, so the end pointer must be
        // tested too: "1883x" would otherwise pass as 1883.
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
            // Filled and checked apart from c, which is assigned last: a bad broker or topic
            // throws first and leaves the defaults whole, never half replaced.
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

// Gives 32 symbols of 6 bits each, 192 random bits, and throws rather than fall back on weaker
// randomness.
std::string new_device_token() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no strong random bytes for the push token");
    std::string t;
    // Each symbol is reached by exactly 4 of the 256 byte values. Byte 200 gives 200 & 63 = 8,
    // 'I'.
    for (unsigned char b : bytes) t.push_back(kAlphabet[b & 63]);  // 64 symbols: no bias
    return t;
}

namespace {
bool token_ok(const std::string& t) {
    if (t.size() != 32) return false;
    for (char c : t)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_'))
            return false;
    return true;
}
}  // namespace

// The token must stay the same between runs, as MqttPush uses it for both its client id and its
// device topic. A stored value of the wrong length or alphabet is replaced, and the new one is
// saved at once.
std::string device_token(engine::SettingsStore& store) {
    if (auto t = store.find_string(kDeviceTokenKey); t && token_ok(*t)) return *t;
    std::string t = new_device_token();
    store.set_string(kDeviceTokenKey, t);
    store.save();
    return t;
}

std::optional<DatiMessaggio> parse_push_payload(std::string_view payload) {
    if (payload.size() > kMaxPushPayload) return std::nullopt;
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw.
    const auto doc = nlohmann::json::parse(payload, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    DatiMessaggio d;
    // Strings are taken without their quotes, other values as JSON text: {"a":"x","n":5} gives "x"
    // and "5".
    for (const auto& [k, v] : doc.items()) d[k] = v.is_string() ? v.get<std::string>() : v.dump();
    return d;
}

namespace {

// Without the MQTT module: the client cannot start, as when libmosquitto cannot.
class UnavailablePush : public PushService {
  public:
    explicit UnavailablePush(std::string token) : token_(std::move(token)) {}
    void check_dependencies(Completamento fatto) override {
        PushTask t;
        t.stato = PushTask::Stato::fallito;
        t.errori.push_back("the MQTT client could not start");
        fatto(t);
    }
    // Nothing can be granted here, so the completion is dropped without being called.
    void subscribe(const std::string&, Completamento) override {}
    void get_token(Completamento fatto) override {
        PushTask t;
        t.risultato = token_;
        fatto(t);
    }

  private:
    std::string token_;
};

// MqttPush from the module, which is loaded (with libmosquitto) only when the game first asks
// something of the service; the messages it raises are raised again here.
class LazyMqttPush : public PushService {
  public:
    LazyMqttPush(BrokerAddress broker, std::string token)
        : broker_(std::move(broker)), token_(std::move(token)) {}
    void check_dependencies(Completamento fatto) override {
        inner().check_dependencies(std::move(fatto));
    }
    void subscribe(const std::string& topic, Completamento fatto) override {
        inner().subscribe(topic, std::move(fatto));
    }
    void get_token(Completamento fatto) override { inner().get_token(std::move(fatto)); }
    void poll() override {
        // Polling does not load the module: before the first request there is no client that could
        // have queued a message.
        if (inner_) inner_->poll();
    }

  private:
    // Runs the factory once and keeps the outcome, the substitute included, so a failed load is
    // not repeated. There is no lock, so first calls must not come from two threads at once.
    PushService& inner() {
        if (!inner_) {
            using Factory =
                void(const BrokerAddress&, const std::string&, std::unique_ptr<PushService>&);
            if (auto* make = module_function<Factory>(kMqttModuleFile, kMqttModuleFactory))
                make(broker_, token_, inner_);
            if (!inner_) inner_ = std::make_unique<UnavailablePush>(token_);
            // Capturing this is sound because inner_ is owned by this object and goes before the
            // base's message_received does.
            inner_->message_received.subscribe(
                [this](const MessaggioPush& m) { message_received.raise(m); });
        }
        return *inner_;
    }

    BrokerAddress broker_;
    std::string token_;
    std::unique_ptr<PushService> inner_;
};

}  // namespace

std::unique_ptr<PushService> make_mqtt_push(const BrokerAddress& broker, const std::string& token) {
    return std::make_unique<LazyMqttPush>(broker, token);
}

}  // namespace pig::services
