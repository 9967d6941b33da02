// The game server the online screens talk to. It is configuration, not code: the resource
// "Config/server" ({"host": "...", "port": N}) gives it, and `pig --server HOST:PORT` overrides it
// for the whole run. A missing or unusable resource is logged and the built-in default is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pig::app {

struct ServerAddress {
    std::string host;
    std::int32_t port = 0;
    bool operator==(const ServerAddress&) const = default;
};

// Used when the resource is missing or unusable.
inline constexpr std::string_view kDefaultServerHost = "127.0.0.1";
inline constexpr std::int32_t kDefaultServerPort = 4700;

// The override when one is set, else the resource, else the default. Read at each call, so a
// scene built after a change of the assets folder sees the new file.
ServerAddress server_address();

// The override for the rest of the run (the command line's --server). Fails with
// std::invalid_argument on an empty host or a port outside 1..65535.
void set_server_address(std::string host, std::int32_t port);
// Back to the resource (tests).
void clear_server_address();

// "HOST:PORT", "[IPv6]:PORT"; none for anything else (no port, port outside 1..65535, empty
// host, a bare IPv6 address without brackets).
std::optional<ServerAddress> parse_server_address(std::string_view text);

}  // namespace pig::app
