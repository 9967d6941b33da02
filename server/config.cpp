#include "config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "cluster.hpp"
#include "nats_bus.hpp"
#include "storage.hpp"

namespace pig::server {
namespace {

using nlohmann::json;

// Callers rely on this never returning: they go on to use the value without an else branch. The
// message reads like "config: jwt.issuer: expected a string".
[[noreturn]] void bad(const std::string& key, const std::string& what) {
    throw std::runtime_error("config: " + key + ": " + what);
}

// Refuses unknown keys, so a misspelled setting stops the start instead of silently leaving the
// default in force. It also establishes that obj is an object, which the find() and contains()
// calls made afterwards take for granted.
void check_keys(const json& obj, const std::string& where,
                std::initializer_list<const char*> allowed) {
    if (!obj.is_object()) bad(where, "expected an object");
    for (const auto& [k, v] : obj.items()) {
        bool known = false;
        for (const char* a : allowed) known = known || k == a;
        if (!known) bad(where + "." + k, "unknown key");
    }
}

// The minimum is inclusive and applies only to a value that is present; a missing key returns
// `current` unchecked. An explicit null is not a missing key: it fails as "expected a number".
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

// Converts to seconds and back so that number() can do the checks: a stored 1500 ms is offered as
// 1.5, and 0.5 in the file becomes 500 ms. The floor of 0.001 is one millisecond, so zero is
// refused and no duration read here can be switched off that way.
Millis seconds(const json& obj, const std::string& where, const char* key, Millis current) {
    const double s = number(obj, where, key, static_cast<double>(current.count()) / 1000.0, 0.001);
    return Millis(static_cast<std::int64_t>(s * 1000.0));
}

bool boolean(const json& obj, const std::string& where, const char* key, bool current) {
    const auto it = obj.find(key);
    if (it == obj.end()) return current;
    if (!it->is_boolean()) bad(where + "." + key, "expected true or false");
    return it->get<bool>();
}

// Unlike the minimum, the upper bound is also tested against an inherited value, because the check
// runs on whatever number() returned.
double at_most(const json& obj, const std::string& where, const char* key, double current,
               double min, double max) {
    const double v = number(obj, where, key, current, min);
    if (v > max) bad(where + "." + key, "may be at most " + std::to_string(max));
    return v;
}

std::int64_t leeway(const json& obj, const std::string& where, std::int64_t current) {
    return static_cast<std::int64_t>(at_most(obj, where, "leeway_seconds",
                                             static_cast<double>(current), 0,
                                             static_cast<double>(kMaxLeewaySeconds)));
}

// An empty address passes, since text() yields one when the optional key is missing. Searching
// backwards from position 0 makes rfind() a prefix test.
void check_address(const std::string& where, const std::string& url) {
    if (!url.empty() && url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        bad(where, "expected an http:// or https:// address");
    }
}

void check_provider(const std::string& where, const ProviderSettings& p) {
    if (p.issuer.empty()) bad(where + ".issuer", "required");
    check_address(where + ".jwks_uri", p.jwks_uri);
    for (const auto& a : p.audiences) {
        if (a.empty()) bad(where + ".audience", "an empty client id");
    }
}

// Reads one provider into a fresh ProviderSettings and merges it into the list at the end, after
// all checks, so a faulty entry never reaches c.providers. `where` names the source in messages,
// such as "providers[1]" or "--provider".
void parse_provider(const json& obj, const std::string& where, ServerConfig& c) {
    check_keys(obj, where,
               {"issuer", "audience", "jwks_uri", "jwks_file", "require_nonce", "leeway_seconds"});
    ProviderSettings p;
    // Records which keys were present. The settings alone cannot show it: require_nonce is true in
    // p both when the entry says so and when it says nothing, and the merge needs to know the
    // difference.
    ProviderFields given;
    p.issuer = text(obj, where, "issuer", "");
    if (const auto it = obj.find("audience"); it != obj.end()) {
        // Set before the value is looked at, so an empty array still counts as given.
        given.audiences = true;
        if (it->is_string()) {
            p.audiences.push_back(it->get<std::string>());
        } else if (it->is_array()) {
            for (const auto& a : *it) {
                if (!a.is_string()) bad(where + ".audience", "expected strings");
                p.audiences.push_back(a.get<std::string>());
            }
        } else {
            bad(where + ".audience", "expected a string or an array of strings");
        }
    }
    given.jwks_uri = obj.contains("jwks_uri");
    p.jwks_uri = text(obj, where, "jwks_uri", "");
    given.jwks_file = obj.contains("jwks_file");
    p.jwks_file = text(obj, where, "jwks_file", "");
    given.require_nonce = obj.contains("require_nonce");
    p.require_nonce = boolean(obj, where, "require_nonce", true);
    given.leeway = obj.contains("leeway_seconds");
    p.leeway_seconds = leeway(obj, where, 60);
    check_provider(where, p);
    merge_provider(c.providers, p, given);
}

}  // namespace

std::optional<MqttAddress> parse_mqtt_url(const std::string& url) {
    constexpr std::string_view scheme = "mqtt://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string_view rest = std::string_view(url).substr(scheme.size());
    MqttAddress a;
    std::string_view port;
    // An IPv6 host needs brackets because its own colons would be taken for the port separator: a
    // bare "fe80::1" splits into host "fe80" and port ":1", which the digit check refuses.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        const auto colon = rest.find(':');
        a.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    // These characters would mean a path, query, fragment or user part, none of which is
    // supported. Refusing them keeps such text from ending up in the host name.
    if (a.host.empty() || a.host.find_first_of("/?#@ ") != std::string::npos) return std::nullopt;
    if (!port.empty() || rest.find(':') != std::string_view::npos) {
        // Five digits at most keep the sum below 100000, so it cannot overflow before the range
        // check.
        if (port.empty() || port.size() > 5) return std::nullopt;
        unsigned v = 0;
        for (char ch : port) {
            if (ch < '0' || ch > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(ch - '0');
        }
        if (v == 0 || v > 65535) return std::nullopt;
        a.port = static_cast<std::uint16_t>(v);
    }
    return a;
}

// Translates "key=value,key=value" into a JSON object and leaves the meaning to parse_provider().
// Values are split at commas, so none can contain one.
void apply_provider_option(ServerConfig& config, const std::string& spec) {
    json obj = json::object();
    std::size_t start = 0;
    // The bound is inclusive so that an empty last item is still seen: an empty spec or a trailing
    // comma is reported as a missing key=value. After the last item, start is size + 1 and the
    // loop ends.
    while (start <= spec.size()) {
        const auto end = std::min(spec.find(',', start), spec.size());
        const std::string item = spec.substr(start, end - start);
        start = end + 1;
        const auto eq = item.find('=');
        if (eq == std::string::npos) bad("--provider", "expected key=value, got \"" + item + "\"");
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        // The one key whose repeats add up; it becomes an array even for a single value, a form
        // parse_provider() accepts.
        if (key == "audience") {
            if (!obj.contains("audience")) obj["audience"] = json::array();
            obj["audience"].push_back(value);
        } else if (key == "require_nonce") {
            if (value != "true" && value != "false")
                bad("--provider.require_nonce", "true or false");
            obj[key] = value == "true";
        } else if (key == "leeway_seconds") {
            try {
                std::size_t used = 0;
                obj[key] = std::stod(value, &used);
                // stod() stops at the first character it cannot use: "60s" gives 60 with used = 2
                // of 3, so the leftover has to be refused here. This exception and stod()'s own
                // two are all logic_errors and end in the same message.
                if (used != value.size()) throw std::invalid_argument(value);
            } catch (const std::logic_error&) {
                bad("--provider.leeway_seconds", "expected a number");
            }
        } else if (obj.contains(key)) {
            bad("--provider." + key, "given twice");
        } else {
            // Unknown keys are stored as well; check_keys() in parse_provider() refuses them.
            obj[key] = value;
        }
    }
    parse_provider(obj, "--provider", config);
}

ServerConfig parse_config(const std::string& json_text, ServerConfig c) {
    const json root = json::parse(json_text, nullptr, false);
    if (root.is_discarded()) throw std::runtime_error("config: not valid JSON");
    check_keys(root, "config",
               {"jwt", "providers", "jwks", "push", "sessions", "match", "limits",
                "pin_hash_iterations", "bus"});
    if (const auto it = root.find("jwt"); it != root.end()) {
        check_keys(*it, "jwt",
                   {"hs256_key", "issuer", "audience", "leeway_seconds", "max_lifetime_seconds"});
        c.jwt.hs256_key = text(*it, "jwt", "hs256_key", c.jwt.hs256_key);
        c.jwt.issuer = text(*it, "jwt", "issuer", c.jwt.issuer);
        c.jwt.audience = text(*it, "jwt", "audience", c.jwt.audience);
        c.jwt.leeway_seconds = leeway(*it, "jwt", c.jwt.leeway_seconds);
        c.jwt.max_lifetime_seconds = static_cast<std::int64_t>(
            at_most(*it, "jwt", "max_lifetime_seconds",
                    static_cast<double>(c.jwt.max_lifetime_seconds), 60, 30 * 24 * 60 * 60));
    }
    if (const auto it = root.find("providers"); it != root.end()) {
        if (!it->is_array()) bad("providers", "expected an array");
        for (std::size_t i = 0; i < it->size(); ++i) {
            parse_provider((*it)[i], "providers[" + std::to_string(i) + "]", c);
        }
    }
    if (const auto it = root.find("jwks"); it != root.end()) {
        check_keys(*it, "jwks", {"timeout_seconds", "max_bytes", "min_reload_seconds"});
        c.jwks.timeout = seconds(*it, "jwks", "timeout_seconds", c.jwks.timeout);
        c.jwks.max_bytes = static_cast<std::size_t>(
            number(*it, "jwks", "max_bytes", static_cast<double>(c.jwks.max_bytes), 1024));
        c.jwks.min_reload_seconds = static_cast<std::int64_t>(number(
            *it, "jwks", "min_reload_seconds", static_cast<double>(c.jwks.min_reload_seconds), 0));
    }
    if (const auto it = root.find("push"); it != root.end()) {
        auto& p = c.push;
        check_keys(*it, "push",
                   {"url", "device_prefix", "broadcast_topic", "max_age_seconds",
                    "available_interval_seconds", "max_per_account", "max_channels_per_account"});
        p.url = text(*it, "push", "url", p.url);
        if (!p.url.empty() && !parse_mqtt_url(p.url)) bad("push.url", "expected mqtt://HOST:PORT");
        p.device_prefix = text(*it, "push", "device_prefix", p.device_prefix);
        p.broadcast_topic = text(*it, "push", "broadcast_topic", p.broadcast_topic);
        for (const auto* t : {&p.device_prefix, &p.broadcast_topic}) {
            if (t->find_first_of(std::string("+#\0", 3)) != std::string::npos) {
                bad("push", "a topic may not hold '+', '#' or NUL");
            }
        }
        if (p.broadcast_topic.empty()) bad("push.broadcast_topic", "may not be empty");
        p.max_age_seconds = static_cast<std::int64_t>(
            number(*it, "push", "max_age_seconds", static_cast<double>(p.max_age_seconds), 1));
        p.available_interval =
            seconds(*it, "push", "available_interval_seconds", p.available_interval);
        p.max_per_account = static_cast<std::size_t>(at_most(
            *it, "push", "max_per_account", static_cast<double>(p.max_per_account), 1, 100000));
        p.max_channels_per_account = static_cast<std::size_t>(
            at_most(*it, "push", "max_channels_per_account",
                    static_cast<double>(p.max_channels_per_account), 1, 1000));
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
                    "pin_failure_window_seconds", "pin_retry_delay_seconds", "max_sessions",
                    "sessions_per_address", "max_address_share", "session_grants_per_second",
                    "session_grant_burst", "unsigned_grace_seconds", "frame_budget_bytes",
                    "unsigned_frame_bytes", "idle_timeout_seconds"});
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
        l.pin_retry_delay = seconds(*it, "limits", "pin_retry_delay_seconds", l.pin_retry_delay);
        l.max_sessions = static_cast<std::size_t>(
            number(*it, "limits", "max_sessions", static_cast<double>(l.max_sessions), 1));
        l.sessions_per_address = static_cast<std::size_t>(number(
            *it, "limits", "sessions_per_address", static_cast<double>(l.sessions_per_address), 1));
        l.max_address_share =
            number(*it, "limits", "max_address_share", l.max_address_share, 0.000001);
        if (l.max_address_share > 1) bad("limits.max_address_share", "must be at most 1");
        l.session_grants_per_second =
            number(*it, "limits", "session_grants_per_second", l.session_grants_per_second, 0.001);
        l.session_grant_burst =
            number(*it, "limits", "session_grant_burst", l.session_grant_burst, 1);
        l.unsigned_grace = seconds(*it, "limits", "unsigned_grace_seconds", l.unsigned_grace);
        l.frame_budget_bytes = static_cast<std::size_t>(number(
            *it, "limits", "frame_budget_bytes", static_cast<double>(l.frame_budget_bytes), 4096));
        l.unsigned_frame_bytes =
            static_cast<std::size_t>(number(*it, "limits", "unsigned_frame_bytes",
                                            static_cast<double>(l.unsigned_frame_bytes), 1024));
        l.idle_timeout = seconds(*it, "limits", "idle_timeout_seconds", l.idle_timeout);
    }
    c.pin_iterations = static_cast<std::int32_t>(
        number(root, "config", "pin_hash_iterations", c.pin_iterations, 1));
    if (const auto it = root.find("bus"); it != root.end()) {
        auto& b = c.bus;
        check_keys(*it, "bus",
                   {"url", "node", "cluster", "heartbeat_seconds", "down_after_seconds"});
        b.url = text(*it, "bus", "url", b.url);
        b.node = text(*it, "bus", "node", b.node);
        b.cluster = text(*it, "bus", "cluster", b.cluster);
        b.heartbeat = seconds(*it, "bus", "heartbeat_seconds", b.heartbeat);
        b.down_after = seconds(*it, "bus", "down_after_seconds", b.down_after);
    }
    return c;
}

void check_bus_settings(const ServerConfig& c) {
    const auto& b = c.bus;
    if (!b.enabled()) return;
    if (b.url.rfind("nats://", 0) != 0) {
        throw std::runtime_error("bus: expected nats://HOST:PORT, got " + redact_url(b.url));
    }
    if (!is_postgres_uri(c.db_path)) {
        throw std::runtime_error(
            "bus: nodes must share one PostgreSQL store (--db postgresql://...); on SQLite files "
            "of their own they would split the accounts");
    }
    if (b.node.empty()) throw std::runtime_error("bus: a node needs a name (--node NAME)");
    for (const auto& [what, name] : {std::pair{"node", &b.node}, {"cluster", &b.cluster}}) {
        if (!valid_name(*name)) {
            throw std::runtime_error(std::string("bus: the ") + what + " name '" + *name +
                                     "' must be 1 to 64 of A-Z a-z 0-9 - _");
        }
    }
    if (b.heartbeat >= b.down_after) {
        throw std::runtime_error("bus: heartbeat_seconds must be shorter than down_after_seconds");
    }
}

namespace {

// nats://USER:PASSWORD@HOST:PORT and the like: what the log would hide.
bool has_credentials(const std::string& url) {
    return redact_url(url) != url;
}

}  // namespace

ServerConfig load_config_file(const std::string& path, ServerConfig base) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("config: cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    auto c = parse_config(ss.str(), std::move(base));
    // Whoever reads the token key can sign in as any account of the key's tokens; whoever
    // changes it can set a key of their own. The bus's password lets a stranger speak as a node.
    const json root = json::parse(ss.str(), nullptr, false);
    const auto jwt = root.find("jwt");
    std::string secret;
    if (jwt != root.end() && jwt->is_object() && jwt->contains("hs256_key")) {
        secret = "jwt.hs256_key";
    } else if (const auto bus = root.find("bus");
               bus != root.end() && bus->is_object() && bus->contains("url") &&
               bus->at("url").is_string() && has_credentials(bus->at("url").get<std::string>())) {
        secret = "the bus's password (bus.url)";
    }
    struct stat st {};
    if (!secret.empty() && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        std::ostringstream mode;
        mode << std::oct << (st.st_mode & 0777);
        throw std::runtime_error("config: " + path + " holds " + secret +
                                 " and other users may read or change it (mode " + mode.str() +
                                 "): chmod 600 it");
    }
    return c;
}

}  // namespace pig::server
