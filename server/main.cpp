// pig-server: the reference game server.
//   pig-server --port P --db FILE [--bind ADDR] [--threads N] [--turn-timeout S] [--config FILE]
//              [--provider SPEC]... [--push mqtt://HOST:PORT]
//              [--bus nats://HOST:PORT --node NAME [--cluster NAME]]
// SIGINT and SIGTERM close every session and leave the database consistent.
#include <csignal>
#include <iostream>

#include "log/log.hpp"
#include "server/command_line.hpp"
#include "server/server.hpp"

int main(int argc, char** argv) {
    const auto command_line = pig::server::parse_command_line(argc, argv, std::cout, std::cerr);
    if (!command_line.config) return command_line.exit_status;
    pig::server::ServerConfig config = *command_line.config;
    bool any_provider = !config.jwt.hs256_key.empty();
    for (const auto& p : config.providers) {
        if (p.enabled()) {
            pig::log::log_info("external sign-in: RS256 tokens of {}", p.issuer);
            any_provider = true;
        }
    }
    if (!any_provider) {
        pig::log::log_info("no token key or provider configured: external sign-in is refused");
    }

    // Signals are taken by sigwait below, so every thread starts with them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const auto fds = pig::server::raise_descriptor_limit(config.limits.max_sessions + 64);
    pig::server::Server server(config);
    try {
        server.start();
    } catch (const std::exception& e) {
        std::cerr << "pig-server: " << e.what() << "\n";
        return 1;
    }
    pig::log::log_info("descriptor limit {}", fds);
    int sig = 0;
    sigwait(&signals, &sig);
    pig::log::log_info("signal {}: closing the sessions", sig);
    server.stop();
    return 0;
}
