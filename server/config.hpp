// Everything the server can be told: command-line values, and a JSON file for the JWT key and
// the limits. Defaults are the documented behaviour; tests shorten the times.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "jwt.hpp"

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
    std::size_t max_sessions = 200000;  // sessions alive at once (signed in or not)
};

struct ServerConfig {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port (tests)
    int threads = 1;
    std::string db_path;
    Millis grace{60000};           // a dropped session waits this long for a resume
    Millis turn_timeout{30000};    // a player on move who does nothing abandons after this
    Millis counts_interval{1000};  // player counts go out at most this often
    Millis invitation_lifetime{10 * 60 * 1000};  // friend invitations awaiting an answer
    std::int32_t pin_iterations = 20000;         // PBKDF2 rounds for stored PINs
    bool verbose = false;  // log every session's start, sign-in and end
    Limits limits;
    JwtSettings jwt;
};

// Reads a JSON configuration file over `base`. Throws std::runtime_error with a readable
// message on an unreadable file, a syntax error, an unknown key or a value of the wrong type.
ServerConfig load_config_file(const std::string& path, ServerConfig base);
// The same from JSON text.
ServerConfig parse_config(const std::string& json_text, ServerConfig base);

}  // namespace pig::server
