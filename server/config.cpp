#include "config.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace pig::server {
namespace {

using nlohmann::json;

[[noreturn]] void bad(const std::string& key, const std::string& what) {
    throw std::runtime_error("config: " + key + ": " + what);
}

void check_keys(const json& obj, const std::string& where,
                std::initializer_list<const char*> allowed) {
    if (!obj.is_object()) bad(where, "expected an object");
    for (const auto& [k, v] : obj.items()) {
        bool known = false;
        for (const char* a : allowed) known = known || k == a;
        if (!known) bad(where + "." + k, "unknown key");
    }
}

double number(const json& obj, const std::string& where, const char* key, double current,
              double min) {
    const auto it = obj.find(key);
    if (it == obj.end()) return current;
    if (!it->is_number()) bad(where + "." + key, "expected a number");
    const double v = it->get<double>();
    if (v < min) bad(where + "." + key, "must be at least " + std::to_string(min));
    return v;
}

std::string text(const json& obj, const std::string& where, const char* key,
                 const std::string& current) {
    const auto it = obj.find(key);
    if (it == obj.end()) return current;
    if (!it->is_string()) bad(where + "." + key, "expected a string");
    return it->get<std::string>();
}

Millis seconds(const json& obj, const std::string& where, const char* key, Millis current) {
    const double s = number(obj, where, key, static_cast<double>(current.count()) / 1000.0, 0.001);
    return Millis(static_cast<std::int64_t>(s * 1000.0));
}

}  // namespace

ServerConfig parse_config(const std::string& json_text, ServerConfig c) {
    const json root = json::parse(json_text, nullptr, false);
    if (root.is_discarded()) throw std::runtime_error("config: not valid JSON");
    check_keys(root, "config", {"jwt", "sessions", "match", "limits", "pin_hash_iterations"});
    if (const auto it = root.find("jwt"); it != root.end()) {
        check_keys(*it, "jwt", {"hs256_key", "issuer", "audience", "leeway_seconds"});
        c.jwt.hs256_key = text(*it, "jwt", "hs256_key", c.jwt.hs256_key);
        c.jwt.issuer = text(*it, "jwt", "issuer", c.jwt.issuer);
        c.jwt.audience = text(*it, "jwt", "audience", c.jwt.audience);
        c.jwt.leeway_seconds = static_cast<std::int64_t>(
            number(*it, "jwt", "leeway_seconds", static_cast<double>(c.jwt.leeway_seconds), 0));
    }
    if (const auto it = root.find("sessions"); it != root.end()) {
        check_keys(*it, "sessions",
                   {"grace_seconds", "counts_interval_seconds", "invitation_lifetime_seconds"});
        c.grace = seconds(*it, "sessions", "grace_seconds", c.grace);
        c.counts_interval = seconds(*it, "sessions", "counts_interval_seconds", c.counts_interval);
        c.invitation_lifetime =
            seconds(*it, "sessions", "invitation_lifetime_seconds", c.invitation_lifetime);
    }
    if (const auto it = root.find("match"); it != root.end()) {
        check_keys(*it, "match", {"turn_timeout_seconds"});
        c.turn_timeout = seconds(*it, "match", "turn_timeout_seconds", c.turn_timeout);
    }
    if (const auto it = root.find("limits"); it != root.end()) {
        auto& l = c.limits;
        check_keys(*it, "limits",
                   {"frames_per_second", "frame_burst", "connections_per_address", "resend_list",
                    "read_timeout_seconds", "pin_failures_per_account", "pin_failures_per_address",
                    "pin_failure_window_seconds", "max_sessions"});
        l.frames_per_second = number(*it, "limits", "frames_per_second", l.frames_per_second, 1);
        l.frame_burst = number(*it, "limits", "frame_burst", l.frame_burst, 1);
        l.connections_per_address = static_cast<int>(
            number(*it, "limits", "connections_per_address", l.connections_per_address, 1));
        l.resend_list = static_cast<std::size_t>(
            number(*it, "limits", "resend_list", static_cast<double>(l.resend_list), 16));
        l.read_timeout = seconds(*it, "limits", "read_timeout_seconds", l.read_timeout);
        l.pin_failures_per_account = static_cast<int>(
            number(*it, "limits", "pin_failures_per_account", l.pin_failures_per_account, 1));
        l.pin_failures_per_address = static_cast<int>(
            number(*it, "limits", "pin_failures_per_address", l.pin_failures_per_address, 1));
        l.pin_failure_window =
            seconds(*it, "limits", "pin_failure_window_seconds", l.pin_failure_window);
        l.max_sessions = static_cast<std::size_t>(
            number(*it, "limits", "max_sessions", static_cast<double>(l.max_sessions), 1));
    }
    c.pin_iterations = static_cast<std::int32_t>(
        number(root, "config", "pin_hash_iterations", c.pin_iterations, 1));
    return c;
}

ServerConfig load_config_file(const std::string& path, ServerConfig base) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("config: cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_config(ss.str(), std::move(base));
}

}  // namespace pig::server
