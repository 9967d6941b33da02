// The simulator behind pig-sim: offline matches between two computer players, either through the
// engine layer's frame loop (each match in a fresh scene with its global-state object, the
// deciding routines on a screen object, frames stepped with a fixed frame time) or through the
// bare match engine with both players deciding inside the event calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pig::sim {

enum class PlayerKind { AiPigNew, AiPig, Expert };

std::optional<PlayerKind> parse_player(std::string_view name);
const char* name_of(PlayerKind kind);

struct Config {
    std::uint64_t matches = 1;
    // Absent: drawn from the strong random source (and reported, so the run can be replayed).
    std::optional<std::uint64_t> seed;
    std::array<PlayerKind, 2> players{PlayerKind::AiPigNew, PlayerKind::AiPigNew};
    // False: the bare match engine, no frames, both players deciding at once.
    bool frames = true;
    float frame_time = 1.0f / 60.0f;
    // Told how far the run is, at most once a second, once it has lasted a second.
    std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;
};

struct Summary {
    std::uint64_t matches = 0;
    std::uint64_t seed = 0;
    std::array<PlayerKind, 2> players{};
    bool frames = true;
    std::array<std::uint64_t, 2> wins{};
    std::array<std::uint64_t, 2> first_moves{};  // matches in which each seat was drawn first
    std::uint64_t first_mover_wins = 0;
    std::array<std::uint64_t, 2> rolls{};  // per seat
    std::array<std::uint64_t, 2> holds{};
    std::uint64_t frames_stepped = 0;
    // Game time until each match's last screen action ended (its pauses included).
    double game_seconds = 0;
    double wall_seconds = 0;

    std::uint64_t total_rolls() const { return rolls[0] + rolls[1]; }
    std::uint64_t total_holds() const { return holds[0] + holds[1]; }
    // Everything but the wall time: what the same seed must reproduce.
    bool same_play(const Summary& o) const;
};

// Fails (std::runtime_error) if a match stops making progress.
Summary run(const Config& config);

nlohmann::json to_json(const Summary& s);
std::string to_text(const Summary& s);

}  // namespace pig::sim
