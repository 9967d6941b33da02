// Everything the server can be told: command-line values, and a JSON file for the token key,
// the identity providers, push and the limits. Defaults are the documented behaviour; tests
// shorten the times.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jwt.hpp"
#include "providers.hpp"

namespace pig::server {

using Millis = std::chrono::milliseconds;

struct Limits {
    double frames_per_second = 50;      // sustained frames per connection
    double frame_burst = 200;           // frames a connection may send at once
    int connections_per_address = 32;   // open TCP connections from one address
    std::size_t resend_list = 4096;     // unacknowledged messages kept per session
    Millis read_timeout{10000};         // for the rest of a frame that has begun
    int pin_failures_per_account = 5;   // within pin_failure_window
    int pin_failures_per_address = 20;  // within pin_failure_window
    Millis pin_failure_window{15 * 60 * 1000};
    Millis pin_retry_delay{1000};       // doubling per failure, once an account is slowed down
    std::size_t max_sessions = 200000;  // sessions alive at once (signed in or not)
    // Against one address filling the server (IPv6 counted per /64).
    std::size_t sessions_per_address = 64;  // live sessions granted to one address
    double max_address_share = 0.01;        // of max_sessions, whatever sessions_per_address says
    double session_grants_per_second = 2;   // new sessions for one address, sustained
    double session_grant_burst = 32;        // new sessions one address may take at once
    Millis unsigned_grace{5000};            // grace of a dropped session that never signed in
    std::size_t frame_budget_bytes = 16u << 20;    // unfinished frames, all connections together
    std::size_t unsigned_frame_bytes = 64u << 10;  // one unfinished frame before sign-in
    Millis idle_timeout{5000};                     // a connection that has not asked for a session
};

// Push notifications published to an MQTT broker. Without a broker address nothing is published
// and the notifications stay stored.
struct PushSettings {
    std::string url;                              // "mqtt://HOST:PORT"; empty: no push
    std::string device_prefix = "pig/device/";    // + a device's channel token
    std::string broadcast_topic = "pig/all";      // announcements to every device
    std::int64_t max_age_seconds = 24 * 60 * 60;  // older stored notifications are dropped
    Millis available_interval{600000};            // "a match is available" at most this often
    std::size_t max_per_account = 50;             // stored for one recipient; the oldest go first
    std::size_t max_channels_per_account = 8;     // channel tokens kept; the newest stay

    bool enabled() const { return !url.empty(); }
};

// The bus that joins this node to the others of its cluster (NATS). Without an address the
// server is a single node.
struct BusSettings {
    std::string url;              // "nats://HOST:PORT" (credentials allowed); empty: no bus
    std::string node;             // this node's name, unique in the cluster
    std::string cluster = "pig";  // nodes of one cluster see each other
    Millis heartbeat{1000};       // a node says it is alive this often
    Millis down_after{5000};      // a node silent this long is taken for dead

    bool enabled() const { return !url.empty(); }
};

struct MqttAddress {
    std::string host;
    std::uint16_t port = 1883;
};
// "mqtt://HOST[:PORT]" (HOST may be a bracketed IPv6 address); nothing when malformed.
std::optional<MqttAddress> parse_mqtt_url(const std::string& url);

// PBKDF2-SHA256 rounds for stored PINs: one digest costs tens of milliseconds here (measured by
// bench/server/server_pin_digest).
inline constexpr std::int32_t kDefaultPinIterations = 200000;

struct ServerConfig {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port (tests)
    int threads = 1;
    std::string db_path;           // an SQLite file, or a postgresql:// URI (see open_storage)
    Millis grace{60000};           // a dropped session waits this long for a resume
    Millis turn_timeout{30000};    // a player on move who does nothing abandons after this
    Millis counts_interval{1000};  // player counts go out at most this often
    Millis invitation_lifetime{10 * 60 * 1000};  // friend invitations awaiting an answer
    std::int32_t pin_iterations = kDefaultPinIterations;
    bool verbose = false;  // log every session's start, sign-in and end
    Limits limits;
    JwtSettings jwt;  // HS256 tokens signed with the server's own key (the test provider)
    std::vector<ProviderSettings> providers = default_providers();  // RS256 ID tokens
    JwksFetch jwks;
    PushSettings push;
    BusSettings bus;
};

// Whether the bus settings can run: a node name and cluster name as the cluster allows, a
// heartbeat shorter than down_after, and a shared PostgreSQL store (nodes on SQLite files of
// their own would each keep other accounts). Throws std::runtime_error saying what to change;
// nothing without a bus.
void check_bus_settings(const ServerConfig& config);

// A provider given on the command line, merged into `config.providers` like a configuration
// file's entry: comma-separated key=value pairs, "issuer=URL" first, then any of
// "audience=ID" (repeatable), "jwks_uri=URL", "jwks_file=PATH", "require_nonce=true|false",
// "leeway_seconds=N". Throws std::runtime_error with a readable message.
void apply_provider_option(ServerConfig& config, const std::string& spec);

// Reads a JSON configuration file over `base`. Throws std::runtime_error with a readable
// message on an unreadable file, a syntax error, an unknown key or a value of the wrong type.
ServerConfig load_config_file(const std::string& path, ServerConfig base);
// The same from JSON text.
ServerConfig parse_config(const std::string& json_text, ServerConfig base);

}  // namespace pig::server
