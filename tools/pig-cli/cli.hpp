// pig-cli's core, apart from its terminal: reads request lines, sends them on the game's own
// connection layer once the connection is ready, and prints one line per server message and per
// connection event. main.cpp feeds it standard input and drives it at a frame rate.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/connection.hpp"

namespace pig::cli {

// Splits a line as a POSIX shell splits words: blanks separate; single quotes keep everything;
// double quotes keep everything but \" and \\; a backslash outside quotes escapes the next
// character. Throws std::invalid_argument for an unterminated quote or a trailing backslash.
std::vector<std::string> split_words(const std::string& line);

// "host:port" (the last colon separates; [v6]:port allowed). Throws std::invalid_argument.
std::pair<std::string, int> parse_server(const std::string& text);

struct Options {
    std::string host;
    int port = 0;
    bool raw = false;
    std::string language = "ENGLISH";
    // At the end of input, how long requests still waiting for a session are kept before the
    // tool gives up on them.
    std::chrono::milliseconds linger{5000};
    net::ConnectionSettings connection;
};

// Names of the requests the tool understands, for --help.
std::string requests_help();

class Cli {
  public:
    Cli(Options options, std::ostream& out, std::ostream& err);
    ~Cli();

    void feed_line(std::string line);
    void feed_end();  // end of input: quit once every line before it is done
    // One frame: the connection's step, then as many input lines as can run now. False once
    // the tool has quit (the closing frame is written by then).
    bool step();
    // Stop at once (a signal): what is still waiting is dropped.
    void interrupt();
    // 0 when every line was carried out, 1 when one was refused or could not be sent.
    int exit_status() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pig::cli
