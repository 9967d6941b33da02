/*
 * Decides which game server to use: an override set for the run wins, then the "Config/server"
 * resource, then the built-in default. The override is an optional shared by server_address(),
 * set_server_address() and clear_server_address(). Parsing a HOST:PORT text only returns a value;
 * storing it is a separate call.
 */
#include "app/server_address.hpp"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/json_resource.hpp"

namespace pig::app {

namespace {

std::optional<ServerAddress>& override_address() {
    static std::optional<ServerAddress> address;
    return address;
}

bool valid_port(long long port) {
    return port >= 1 && port <= 65535;
}

// Fills a local value and returns it only when complete. A missing key or a wrong type throws from
// at() or get(), so the caller's default is never half overwritten.
ServerAddress read_address(const nlohmann::json& doc) {
    ServerAddress a;
    a.host = doc.at("host").get<std::string>();
    if (a.host.empty()) throw std::invalid_argument("empty host");
    const auto& port = doc.at("port");
    // The integer test comes first because get<long long>() would turn 4700.5 into 4700 and let it
    // pass.
    if (!port.is_number_integer() || !valid_port(port.get<long long>()))
        throw std::invalid_argument("port is not a whole number in 1..65535");
    a.port = static_cast<std::int32_t>(port.get<long long>());
    return a;
}

}  // namespace

ServerAddress server_address() {
    if (override_address()) return *override_address();
    ServerAddress address{std::string(kDefaultServerHost), kDefaultServerPort};
    engine::load_json_resource(
        "Config/server", "server address", "using the default",
        [&address](const nlohmann::json& doc) { address = read_address(doc); });
    return address;
}

void set_server_address(std::string host, std::int32_t port) {
    if (host.empty()) throw std::invalid_argument("server address: empty host");
    if (!valid_port(port)) throw std::invalid_argument("server address: port outside 1..65535");
    override_address() = ServerAddress{std::move(host), port};
}

void clear_server_address() {
    override_address().reset();
}

std::optional<ServerAddress> parse_server_address(std::string_view text) {
    // Splits at the last colon, so "[::1]:4700" gives "[::1]" and "4700". For "::1:4700" the host
    // part "::1" still holds a colon without brackets, and the text is rejected as ambiguous.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    if (host.empty() || port_text.empty()) return std::nullopt;
    long long port = 0;
    const auto [end, ec] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character that is not a digit, so "47x" is caught by the end
    // check and a number too large by ec.
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || !valid_port(port))
        return std::nullopt;
    return ServerAddress{std::string(host), static_cast<std::int32_t>(port)};
}

}  // namespace pig::app
