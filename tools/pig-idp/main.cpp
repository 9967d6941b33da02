// pig-idp: a local OpenID Connect provider for tests and for trying sign-in out. It signs in
// the test user named by login_hint without a form. Loopback only. See --help.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "keys.hpp"
#include "listener.hpp"
#include "provider.hpp"

namespace {

// Usage errors: one line on standard error, exit status 2.
int usage_error(const std::string& what) {
    std::string line = what;
    // Parser messages may span several lines. Turning each line break into a space keeps the
    // output to the single line that callers can match.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "pig-idp: %s (see --help)\n", line.c_str());
    return 2;
}

// Failures at run time give status 1 and no pointer to --help, so a script can tell them from the
// status 2 of a wrong command line.
int failure(const std::string& what) {
    std::fprintf(stderr, "pig-idp: %s\n", what.c_str());
    return 1;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void write_file_atomically(const std::filesystem::path& target, const std::string& text) {
    // The temporary file sits in the target's own directory, because a rename replaces a file in
    // one step only within one file system. With process id 4711, keys.json is first written as
    // keys.json.tmp4711, so two processes writing the same target don't share a temporary file.
    std::filesystem::path temp = target;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing before the test brings out errors, such as a full disk, that would otherwise
        // show only in the destructor, where nobody sees them. The enclosing block then closes the
        // file before it is renamed.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error("cannot write " + target.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "A local OpenID Connect provider (authorization code flow with PKCE S256, RS256 ID "
        "tokens) for tests and for trying sign-in out. /authorize signs in the user named by "
        "login_hint without a form (login_hint=deny refuses with access_denied). Prints "
        "\"listening http://ADDRESS:PORT\" on standard output once it accepts connections.",
        "pig-idp"};
    app.set_version_flag("--version", std::string("pig-idp ") + PIG_VERSION);

    std::uint16_t port = 0;
    std::string bind = "127.0.0.1";
    std::string issuer;
    std::vector<std::string> client_ids{"pig-desktop"};
    std::string key_file;
    std::int64_t lifetime = 3600;
    std::string jwks_out;
    double read_timeout = 10;
    bool quiet = false;

    app.add_option("--port", port, "TCP port to listen on; 0 takes any free port")
        ->capture_default_str();
    app.add_option("--bind", bind, "loopback address to listen on (127.0.0.0/8 or ::1)")
        ->capture_default_str();
    app.add_option("--issuer", issuer,
                   "issuer URL put in the discovery document and the tokens (default: the "
                   "listening address)");
    // Ids given on the command line replace the default rather than adding to it. "--client-id
    // a,b" and "--client-id a --client-id b" both yield the two ids a and b.
    app.add_option("--client-id", client_ids,
                   "allowed client id; repeat or separate by commas for several")
        ->delimiter(',')
        ->capture_default_str();
    app.add_option("--key", key_file,
                   "RSA private key (PEM, 2048 bits or more) to sign with (default: a fresh "
                   "2048-bit key)")
        ->check(CLI::ExistingFile);
    app.add_option("--lifetime", lifetime, "ID token lifetime in seconds")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{366} * 24 * 3600))
        ->capture_default_str();
    app.add_option("--jwks-out", jwks_out,
                   "also write the public key set (JWKS) to this file before listening");
    app.add_option("--read-timeout", read_timeout,
                   "seconds a connection may take to send its request and read the answer")
        ->check(CLI::Range(0.05, 3600.0))
        ->capture_default_str();
    app.add_flag("--quiet", quiet, "no line per request on standard error");

    try {
        // The help and version exceptions derive from ParseError, so their handlers must stay
        // ahead of it. Otherwise --help would end as a usage error with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    std::error_code ec;
    // Only literal addresses parse here; no name is looked up, so "localhost" is refused. The
    // error code overload keeps a bad value on the usage error path instead of throwing.
    const auto address = asio::ip::make_address(bind, ec);
    if (ec) return usage_error("--bind: '" + bind + "' is not an IP address");
    if (!pig::idp::is_loopback_address(address))
        return usage_error("--bind: " + bind + " is not a loopback address");
    if (client_ids.empty()) return usage_error("--client-id: no client id given");
    for (const auto& id : client_ids)
        if (id.empty()) return usage_error("--client-id: an empty client id");
    if (!issuer.empty() && !pig::idp::is_valid_issuer(issuer))
        return usage_error("--issuer: '" + issuer +
                           "' is not an http(s) URL without query or fragment");

    // Writing to a connection that the client has closed raises SIGPIPE, which ends the process by
    // default. With it ignored, the write returns an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // Declared before the provider, so destroyed after it: the provider keeps only a reference
        // to the key.
        std::optional<pig::idp::SigningKey> key;
        if (key_file.empty())
            key.emplace(pig::idp::SigningKey::generate());
        else
            key.emplace(pig::idp::SigningKey::from_pem_file(key_file));

        asio::io_context io;
        auto log = [quiet](const std::string& line) {
            if (!quiet) std::cerr << "pig-idp: " << line << std::endl;
        };
        // The provider needs its issuer, which may contain a port known only once the listener is
        // bound, so the listener comes first and its handler refers to a still empty optional. The
        // optional must be filled before io.run(), since the handler dereferences it without a
        // test.
        std::optional<pig::idp::Provider> provider;
        pig::idp::Listener listener(
            io, asio::ip::tcp::endpoint(address, port),
            std::chrono::milliseconds(static_cast<std::int64_t>(read_timeout * 1000)),
            [&provider](const pig::idp::Request& r) { return provider->handle(r); }, log);

        // With port 0 the system picks the port, so the origin is built from the bound endpoint
        // and not from the option.
        const auto local = listener.local_endpoint();
        const std::string host =
            address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
        const std::string origin = "http://" + host + ":" + std::to_string(local.port());
        pig::idp::ProviderSettings settings;
        settings.issuer = issuer.empty() ? origin : issuer;
        settings.client_ids = client_ids;
        settings.id_token_lifetime = std::chrono::seconds(lifetime);
        provider.emplace(std::move(settings), *key);

        // This comes before the "listening" line is printed, so a program that waits for that line
        // finds the key file complete.
        if (!jwks_out.empty()) write_file_atomically(jwks_out, key->jwks().dump(2) + "\n");

        // Either signal stops the loop, io.run() returns and the process ends with status 0. The
        // wait is set up before the address is announced, so a signal sent right after that line
        // is already handled this way.
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&io](const std::error_code&, int) { io.stop(); });

        // std::endl flushes; output to a pipe is buffered, and a test waiting for this line would
        // otherwise hang while io.run() blocks.
        std::cout << "listening " << origin << std::endl;
        io.run();
    } catch (const std::system_error& e) {
        return failure("cannot listen on " + bind + ":" + std::to_string(port) + ": " +
                       e.code().message());
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return 0;
}
