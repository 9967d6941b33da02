// The desktop's push service: an MQTT client (libmosquitto) of the broker the game server
// publishes to. The device token is a random id made once per install and kept in the settings
// store; the client subscribes, with QoS 1, to "pig/device/<token>" and to the topics asked for,
// in a persistent session whose client id is the token, so that what was published to the
// device while the game was closed arrives when it connects. A message is a JSON object, the
// data map.
//
// Threads: the network thread only queues (messages, completions of subscriptions);
// poll() on the main thread raises the queued messages. A broker that is down is retried with a
// growing delay (1 s up to 30 s) on a network thread of its own and the game goes on meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/push_service.hpp"

namespace pig::engine {
class SettingsStore;
}

namespace pig::services {

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool operator==(const BrokerAddress&) const = default;
};

inline constexpr std::string_view kDefaultBroker = "mqtt://127.0.0.1:1883";

// "mqtt://HOST[:PORT]" or "mqtt://[IPv6][:PORT]", port 1..65535 (1883 when absent).
std::optional<BrokerAddress> parse_broker_url(std::string_view url);

struct PushConfig {
    std::string broker = std::string(kDefaultBroker);
    std::string topic = "pig/all";
    // "Config/push" ({"broker": "mqtt://...", "topic": "..."}) when usable, else the defaults.
    static PushConfig load();
};

// 32 characters of [A-Za-z0-9_-] from the strong random source.
std::string new_device_token();
// The install's token under "push_device_token", made and stored on first use.
std::string device_token(engine::SettingsStore& store);
inline constexpr const char* kDeviceTokenKey = "push_device_token";
inline constexpr std::string_view kDeviceTopicPrefix = "pig/device/";
// The largest message taken; bigger ones are dropped.
inline constexpr std::size_t kMaxPushPayload = 64 * 1024;

// The data map in a payload: a JSON object; string values as they are, others as JSON text.
std::optional<DatiMessaggio> parse_push_payload(std::string_view payload);

// The desktop's push service: MqttPush from the MQTT module, which is loaded when the service is
// first asked for something (not by poll()); without the module, a service whose client cannot
// start (check_dependencies fails) and which still gives the token.
std::unique_ptr<PushService> make_mqtt_push(const BrokerAddress& broker, const std::string& token);

inline constexpr const char* kMqttModuleFile = "libpig_mqtt.so";
inline constexpr const char* kMqttModuleFactory = "pig_mqtt_module";

}  // namespace pig::services
