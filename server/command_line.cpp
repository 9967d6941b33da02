#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pig::server {

CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out,
                               std::ostream& err) {
    CLI::App app{"pig-server: the reference game server for Pig"};
    app.set_version_flag("--version", std::string("pig-server ") + PIG_VERSION);

    int port = 0;
    std::string db;
    std::string bind = "127.0.0.1";
    int threads = 1;
    std::optional<double> turn_timeout;
    std::string config_file;
    bool verbose = false;
    std::vector<std::string> providers;
    std::optional<std::string> push;
    std::optional<std::string> bus;
    std::optional<std::string> node;
    std::optional<std::string> cluster;
    app.add_option("--port", port, "TCP port to listen on")
        ->required()
        ->check(CLI::Range(0, 65535));
    app.add_option("--db", db,
                   "SQLite database file (created when missing), or a PostgreSQL URI: "
                   "postgresql://USER@HOST:PORT/DBNAME")
        ->required();
    app.add_option("--bind", bind, "address to listen on")->capture_default_str();
    app.add_option("--threads", threads, "network threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--turn-timeout", turn_timeout,
                   "seconds a player on move may wait (default: the configuration file's, else 30)")
        ->check(CLI::PositiveNumber);
    app.add_option("--config", config_file, "JSON file: token key and limits")
        ->check(CLI::ExistingFile);
    app.add_option("--provider", providers,
                   "trust an identity provider's RS256 tokens: issuer=URL,audience=CLIENT_ID"
                   "[,audience=...][,jwks_uri=URL|jwks_file=PATH][,require_nonce=false]"
                   " (repeatable; merged by issuer into the configuration file's list)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--push", push, "MQTT broker for push notifications: mqtt://HOST:PORT");
    app.add_option("--bus", bus,
                   "NATS server joining this node to the others: nats://[USER:PASSWORD@]HOST:PORT "
                   "(needs a PostgreSQL --db)");
    app.add_option("--node", node, "this node's name in the cluster (with --bus)");
    app.add_option("--cluster", cluster, "the cluster's name (with --bus; default pig)");
    app.add_flag("--verbose", verbose, "log every session's start, sign-in and end");

    CommandLine result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        result.exit_status = app.exit(e, out, err) == 0 ? 0 : 2;
        return result;
    }

    ServerConfig config;
    try {
        // Said here, as a usage error: the listener would only report "Invalid argument".
        std::error_code bad_address;
        asio::ip::make_address(bind, bad_address);
        if (bad_address) {
            throw std::runtime_error("--bind: '" + bind + "' is not a valid IPv4 or IPv6 address");
        }
        if (!config_file.empty()) config = load_config_file(config_file, config);
        for (const auto& spec : providers) apply_provider_option(config, spec);
        if (push) {
            if (!push->empty() && !parse_mqtt_url(*push)) {
                throw std::runtime_error("--push: expected mqtt://HOST:PORT, got " + *push);
            }
            config.push.url = *push;
        }
    } catch (const std::exception& e) {
        err << "pig-server: " << e.what() << "\n";
        result.exit_status = 2;
        return result;
    }
    config.port = static_cast<std::uint16_t>(port);
    config.db_path = db;
    config.bind_address = bind;
    config.threads = threads;
    config.verbose = verbose;
    if (turn_timeout)
        config.turn_timeout = Millis(static_cast<std::int64_t>(*turn_timeout * 1000.0));
    if (bus) config.bus.url = *bus;
    if (node) config.bus.node = *node;
    if (cluster) config.bus.cluster = *cluster;
    try {
        check_bus_settings(config);
    } catch (const std::exception& e) {
        err << "pig-server: " << e.what() << "\n";
        result.exit_status = 2;
        return result;
    }
    result.config = std::move(config);
    return result;
}

}  // namespace pig::server
