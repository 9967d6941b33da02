// pig-cli: a command-line client of the game server on the game's own connection layer, for
// people who run or debug a server (what redis-cli is to its server). See --help.
#include <poll.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <thread>

#include "cli.hpp"
#include "log/log.hpp"

namespace {

// The handler only sets this flag, since very little is allowed inside a signal handler. main's
// loop looks at it once per round, so the shutdown itself runs as ordinary code.
volatile std::sig_atomic_t g_interrupted = 0;
void on_signal(int) {
    g_interrupted = 1;
}

// Standard input without blocking the frame loop: whole lines out, the end of input noted.
class InputLines {
  public:
    // Waits at most `timeout` for input; gives the complete lines that arrived.
    std::vector<std::string> poll(std::chrono::milliseconds timeout) {
        std::vector<std::string> out;
        // After the end of input, poll would report a closed pipe at once and the frame loop would
        // spin. Sleeping keeps the frame pace while step() works off the lines still queued.
        if (ended_) {
            std::this_thread::sleep_for(timeout);
            return out;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
        // 0 is a timeout, and a negative result includes a wait broken off by a signal. Both give
        // no lines, so main gets back to its g_interrupted check.
        if (r <= 0) return out;
        char buf[4096];
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // A read of 0 bytes is the end of input, and a read error is treated the same way. A last
        // line without a newline is still handed out, in the same call that sets ended_.
        if (n <= 0) {
            ended_ = true;
            if (!partial_.empty()) out.push_back(std::exchange(partial_, {}));
            return out;
        }
        partial_.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0, nl;
        // One read may bring several lines or only part of one: with "ab\ncd" in partial_, "ab"
        // goes out and "cd" stays as the start of the next line.
        while ((nl = partial_.find('\n', start)) != std::string::npos) {
            out.push_back(partial_.substr(start, nl - start));
            start = nl + 1;
        }
        partial_.erase(0, start);
        return out;
    }
    bool ended() const { return ended_; }

  private:
    std::string partial_;
    bool ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"pig-cli: send requests to a Pig game server and print what it answers"};
    app.set_version_flag("--version", std::string("pig-cli ") + PIG_VERSION);
    std::string server;
    bool raw = false;
    std::string language = "ENGLISH";
    double fps = 60;
    double linger = 5;
    bool verbose = false;
    // Checked after parsing, so that a mistyped option is named before a missing --server.
    app.add_option("--server", server, "the game server, HOST:PORT (required)");
    app.add_flag("--raw", raw, "also print every frame in hex (> sent, < received)");
    app.add_option("--language", language, "language name sent by login_comune and StartGuest")
        ->capture_default_str();
    app.add_option("--fps", fps, "connection steps per second")
        ->check(CLI::Range(1.0, 1000.0))
        ->capture_default_str();
    app.add_option("--linger", linger,
                   "at the end of input, seconds to wait for a session before giving up on the "
                   "requests not sent yet (then the exit status is 1)")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    app.add_flag("--verbose", verbose, "show the connection layer's log on standard error");
    app.footer(pig::cli::requests_help() +
               "Exit status: 0 when every line was carried out, 1 when a line was refused or "
               "not sent, 2 for a usage error, 130 when interrupted.\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp, CallForVersion and ExtrasError derive from ParseError, so their handlers
        // have to stand before the general one; otherwise --help would end as a usage error with
        // status 2.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError&) {
        std::string extras;
        for (const auto& a : app.remaining()) extras += (extras.empty() ? "" : " ") + a;
        std::cerr << "pig-cli: unknown option or argument: " << extras
                  << " (run with --help for the options)\n";
        return 2;
    } catch (const CLI::ParseError& e) {
        std::cerr << "pig-cli: " << e.what() << " (run with --help for the options)\n";
        return 2;
    }
    if (server.empty()) {
        std::cerr << "pig-cli: --server HOST:PORT is required\n";
        return 2;
    }

    pig::cli::Options options;
    try {
        std::tie(options.host, options.port) = pig::cli::parse_server(server);
    } catch (const std::exception& e) {
        std::cerr << "pig-cli: " << e.what() << "\n";
        return 2;
    }
    options.linger = std::chrono::milliseconds(static_cast<long long>(linger * 1000));
    options.raw = raw;
    options.language = language;
    if (!verbose) pig::log::log_quiet();

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);

    pig::cli::Cli cli(options, std::cout, std::cerr);
    // Cut down to whole milliseconds: 60 fps gives 16 ms. The --fps range of 1 to 1000 keeps this
    // between 1000 ms and 1 ms; a 0 would make the loop spin.
    auto frame = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(1.0 / fps));
    InputLines input;
    for (;;) {
        if (g_interrupted) {
            cli.interrupt();
            return 130;
        }
        for (auto& line : input.poll(frame)) cli.feed_line(std::move(line));
        // Lines go in before the end is announced, because one poll can return the last line and
        // set ended() together. From then on feed_end() is called in every round until step()
        // returns false.
        if (input.ended()) cli.feed_end();
        if (!cli.step()) break;
    }
    return cli.exit_status();
}
