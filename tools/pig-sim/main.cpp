// pig-sim: plays offline matches between two computer players, headless, and prints a summary.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "sim.hpp"

namespace {

// Usage errors: one line on standard error, exit status 2.
int usage_error(const std::string& what) {
    std::string line = what;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "pig-sim: %s (see --help)\n", line.c_str());
    return 2;
}

// A whole decimal number of at least `min`, checked on the text before CLI11 converts it.
CLI::Validator whole_number(std::uint64_t min) {
    // from_chars takes neither a sign nor leading blanks for an unsigned value, and p must reach
    // the end, so "-5", "+5", " 5" and "5x" are all refused. "0x10" stops after the 0 and fails
    // too. A number beyond 64 bits sets ec and gets the same message.
    return CLI::Validator(
        [min](std::string& text) -> std::string {
            std::uint64_t v = 0;
            const char* end = text.data() + text.size();
            const auto [p, ec] = std::from_chars(text.data(), end, v);
            if (text.empty() || ec != std::errc{} || p != end)
                return "'" + text + "' is not a whole number";
            if (v < min) return fmt::format("{} is below {}", text, min);
            return {};
        },
        min ? fmt::format("INT>={}", min) : "INT>=0");
}

CLI::Validator player_name() {
    // Asks the same parse_player() that main() uses to convert the names, so a name that passes
    // here is sure to convert later. Upper and lower case matter.
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (pig::sim::parse_player(text)) return {};
            return "unknown player '" + text + "' (AiPigNew, AiPig or Expert)";
        },
        "AiPigNew|AiPig|Expert");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Plays offline Pig matches between two computer players, headless, through the "
        "match engine and the engine's frame loop, and prints a summary.",
        "pig-sim"};
    app.set_version_flag("--version", std::string("pig-sim ") + PIG_VERSION);

    std::uint64_t matches = 0;
    std::uint64_t seed = 0;
    std::vector<std::string> players{"AiPigNew", "AiPigNew"};
    bool json = false;
    bool bare = false;

    app.add_option("--matches,-n", matches, "number of matches to play (1 or more)")
        ->required()
        ->check(whole_number(1));
    // The option is kept because the value alone cannot show whether a seed was given: 0 is both
    // the initial value and a valid seed.
    auto* seed_opt = app.add_option("--seed,-s", seed,
                                    "seed of the dice and decisions; the same seed plays the "
                                    "same matches (default: drawn at random and printed)");
    seed_opt->check(whole_number(0));
    // The delimiter splits "AiPig,Expert" before the count and the names are checked. Requiring
    // exactly two is what lets the loop below index players[0] and players[1].
    app.add_option("--players,-p", players,
                   "the two players A,B: AiPigNew (default), AiPig or Expert (the optimal policy); "
                   "A sits at seat 0")
        ->delimiter(',')
        ->expected(2)
        ->check(player_name());
    app.add_flag("--json", json, "print one JSON object instead of the readable summary");
    app.add_flag("--bare", bare,
                 "play through the bare match engine only: no frames, decisions at once");

    try {
        // Help and version requests arrive as exceptions derived from ParseError, so they have to
        // be caught before it to end with CLI11's own output and status.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    pig::sim::Config config;
    config.matches = matches;
    // Left unset without --seed, in which case run() draws a seed itself. "--seed 0" does set it.
    if (*seed_opt) config.seed = seed;
    // The optional is dereferenced without a test: given names have passed player_name(), and the
    // default names parse as well.
    for (std::size_t i = 0; i < 2; ++i) config.players[i] = *pig::sim::parse_player(players[i]);
    config.frames = !bare;
    // Progress goes to standard error, so standard output holds nothing but the summary and --json
    // output can be piped straight into a parser.
    config.on_progress = [](std::uint64_t done, std::uint64_t total) {
        std::fprintf(stderr, "pig-sim: %llu/%llu matches\n", static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total));
    };

    // The engine's log would print every ranking; the summary is the output.
    pig::log::log_quiet();
    try {
        // The summary is printed only after all matches are done, so a run that throws prints no
        // partial result, just the message and status 1.
        const pig::sim::Summary s = pig::sim::run(config);
        if (json)
            std::cout << pig::sim::to_json(s).dump() << '\n';
        else
            std::cout << pig::sim::to_text(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pig-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
