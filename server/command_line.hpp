// pig-server's command line: the options over the configuration file.
//   pig-server --port P --db FILE [--bind ADDR] [--threads N] [--turn-timeout S] [--config FILE]
//              [--provider SPEC]... [--push mqtt://HOST:PORT]
//              [--bus nats://HOST:PORT --node NAME [--cluster NAME]]
#pragma once

#include <optional>
#include <ostream>

#include "server/config.hpp"

namespace pig::server {

struct CommandLine {
    std::optional<ServerConfig> config;  // none: the program ends with exit_status
    int exit_status = 0;                 // --help and --version 0, a usage error 2
};

// Reads the configuration file first (when given), then the options; an option the command
// line does not give keeps the file's value. Help and version go to `out`, mistakes to `err`.
CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out,
                               std::ostream& err);

}  // namespace pig::server
