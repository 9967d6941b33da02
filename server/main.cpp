// pig-server: the reference game server.
//   pig-server --port P --db FILE [--bind ADDR] [--threads N] [--turn-timeout S] [--config FILE]
// SIGINT and SIGTERM close every session and leave the database consistent.
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "log/log.hpp"
#include "server/config.hpp"
#include "server/server.hpp"

int main(int argc, char** argv) {
    CLI::App app{"pig-server: the reference game server for Pig"};
    app.set_version_flag("--version", std::string("pig-server ") + PIG_VERSION);

    int port = 0;
    std::string db;
    std::string bind = "127.0.0.1";
    int threads = 1;
    double turn_timeout = 30;
    std::string config_file;
    bool verbose = false;
    app.add_option("--port", port, "TCP port to listen on")
        ->required()
        ->check(CLI::Range(0, 65535));
    app.add_option("--db", db, "SQLite database file (created when missing)")->required();
    app.add_option("--bind", bind, "address to listen on")->capture_default_str();
    app.add_option("--threads", threads, "network threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--turn-timeout", turn_timeout, "seconds a player on move may wait")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--config", config_file, "JSON file: token key and limits")
        ->check(CLI::ExistingFile);
    app.add_flag("--verbose", verbose, "log every session's start and end");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);  // --help and --version on stdout, mistakes on stderr
        return rc == 0 ? 0 : 2;
    }

    pig::server::ServerConfig config;
    try {
        if (!config_file.empty()) config = pig::server::load_config_file(config_file, config);
    } catch (const std::exception& e) {
        std::cerr << "pig-server: " << e.what() << "\n";
        return 2;
    }
    config.port = static_cast<std::uint16_t>(port);
    config.db_path = db;
    config.bind_address = bind;
    config.threads = threads;
    config.verbose = verbose;
    config.turn_timeout = pig::server::Millis(static_cast<std::int64_t>(turn_timeout * 1000.0));
    if (config.jwt.hs256_key.empty()) {
        pig::log::log_info("no token key configured: external sign-in is refused");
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
