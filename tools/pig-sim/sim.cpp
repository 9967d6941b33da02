// Sections: players and the tally that watches them, the bare path, the frame-loop path, output.
#include "sim.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <variant>

#include "ai/ai_pig.hpp"
#include "ai/ai_pig_new.hpp"
#include "ai/expert.hpp"
#include "engine/engine.hpp"
#include "rules/partita_pig.hpp"
#include "rules/random.hpp"
#include "screen_actions/variabili_globali.hpp"

namespace pig::sim {
namespace {

using Clock = std::chrono::steady_clock;

// A match that has not ended after this many frames has stalled.
constexpr std::uint64_t kMaxFramesPerMatch = 2'000'000;

// The screen object whose routines the computer players run on.
class RoutineHost : public engine::Behaviour {};

struct MatchStats {
    // -1 stands for "not known yet". add() depends on it to spot a match without a winner, and
    // turno() to record only the first opening turn.
    int first_seat = -1;
    int winner = -1;
    std::array<std::uint64_t, 2> rolls{};
    std::array<std::uint64_t, 2> holds{};
};

// A player that also counts its own actions, its win and the seat that moved first. It is the
// player itself rather than a wrapper around it, so that each event costs one virtual call.
template <class Player>
class Tallied : public Player {
  public:
    // The seat and the statistics come first and everything after them goes to the player's own
    // constructor. The statistics are held by reference and must outlive the player.
    template <class... Args>
    Tallied(std::uint8_t seat, MatchStats& stats, Args&&... args)
        : Player(std::forward<Args>(args)...), seat_(seat), stats_(stats) {}

    void valore_azione(Pig::Azione a, std::uint8_t t) override {
        // Filtering on the own seat means that an action reported to both players is counted once.
        // Perde counts as a roll as well, since it is a roll that lost the turn; a turn with two
        // Tira and one Perde adds three.
        if (t == seat_) {
            if (a == Pig::Azione::Tira || a == Pig::Azione::Perde) ++stats_.rolls[seat_];
            if (a == Pig::Azione::Tiene) ++stats_.holds[seat_];
        }
        Player::valore_azione(a, t);
    }
    void risultato(Stato_Vittoria v, const Pig::Classifica& punti) override {
        // Only the player told that it won writes the field, so the two players never overwrite
        // each other's result.
        if (v == Stato_Vittoria::vinto) stats_.winner = seat_;
        Player::risultato(v, punti);
    }
    void turno(std::uint8_t t, bool inizio) override {
        // The first opening turn of the match wins; later ones find first_seat already set. It
        // doesn't matter which player hears of it first, as both would store the same t.
        if (inizio && stats_.first_seat < 0) stats_.first_seat = t;
        Player::turno(t, inizio);
    }

  private:
    std::uint8_t seat_;
    MatchStats& stats_;
};

// A player of any kind, held in place: a match makes two, and the bare path makes them by the
// hundred thousand.
using AnyPlayer =
    std::variant<std::monostate, Tallied<Pig::AiPigNew>, Tallied<Pig::AiPig>, Tallied<Pig::Expert>>;

Pig::IGiocatorePig& make_player(AnyPlayer& slot, PlayerKind kind, const std::string& name,
                                engine::Handle<engine::Behaviour> host, std::uint8_t seat,
                                MatchStats& stats) {
    if (kind == PlayerKind::AiPig) return slot.emplace<Tallied<Pig::AiPig>>(seat, stats, name);
    if (kind == PlayerKind::Expert) {
        if (host) return slot.emplace<Tallied<Pig::Expert>>(seat, stats, name, host);
        return slot.emplace<Tallied<Pig::Expert>>(seat, stats, name);
    }
    if (host) return slot.emplace<Tallied<Pig::AiPigNew>>(seat, stats, name, host);
    return slot.emplace<Tallied<Pig::AiPigNew>>(seat, stats, name);
}

// One match, set up as a creator must: players (admitted now), registration, start. The match
// is declared last so that it goes first: the players' handles point into it, and nothing may
// call them once it is gone.
struct Match {
    MatchStats stats;
    std::array<AnyPlayer, 2> players;
    Pig::PartitaPig partita{false};

    Match(const std::array<PlayerKind, 2>& kinds, engine::Handle<engine::Behaviour> host) {
        static const std::array<std::string, 2> names{"cmp0", "cmp1"};
        for (std::uint8_t i = 0; i < 2; ++i) {
            Pig::IGiocatorePig& p = make_player(players[i], kinds[i], names[i], host, i, stats);
            partita.iscrizione(
                std::make_unique<Pig::GiocatorePig>(p, i, false, names[i], i, partita));
        }
    }
};

void add(Summary& s, const MatchStats& m) {
    ++s.matches;
    // The test must precede the array access, where -1 would be an invalid index. The exception
    // leaves run() too, so the half-updated summary is never returned.
    if (m.winner < 0) throw std::runtime_error("a match ended without a winner");
    ++s.wins[m.winner];
    if (m.first_seat >= 0) ++s.first_moves[m.first_seat];
    // The winner is 0 or 1 by now, so an unknown first seat of -1 cannot count as a win for the
    // first mover.
    if (m.winner == m.first_seat) ++s.first_mover_wins;
    for (int i = 0; i < 2; ++i) {
        s.rolls[i] += m.rolls[i];
        s.holds[i] += m.holds[i];
    }
}

// Keeps a reference to the configuration, which must therefore outlive it; run() creates one for
// the length of its call. The steady clock makes it immune to changes of the system time.
class Progress {
  public:
    explicit Progress(const Config& c) : config_(c), start_(Clock::now()), last_(start_) {}
    void tick(std::uint64_t done) {
        if (!config_.on_progress) return;
        const auto now = Clock::now();
        // Short runs stay silent and longer ones report at most once a second. Matches ending at
        // 0.4, 1.2, 1.9 and 2.3 seconds bring reports at 1.2 and 2.3.
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::seconds(1)) return;
        last_ = now;
        config_.on_progress(done, config_.matches);
    }
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  private:
    const Config& config_;
    Clock::time_point start_, last_;
};

// ---- the bare path: no engine, both players decide inside the event calls

void run_bare(const Config& c, Summary& s, Progress& progress) {
    for (std::uint64_t i = 0; i < c.matches; ++i) {
        Match m(c.players, {});
        m.partita.inizia_partita();
        if (!m.partita.finita()) throw std::runtime_error("a bare match did not end");
        add(s, m.stats);
        progress.tick(i + 1);
    }
}

// ---- the frame-loop path

constexpr int kMatchScene = 0;

// Runs at each scene load. The list must exist before the globals can point to it, and
// run_frames() looks up "giocatori" by this exact name to find the host.
void build_match_scene(engine::Engine& e) {
    auto& globals = e.create_object("VariabiliGlobali");
    auto& list = globals.add<ElencoAnimazioni>();
    globals.add<VariabiliGlobali>().elencoGlobale = &list;
    e.create_object("giocatori").add<RoutineHost>();
}

// The scene's action list, resolved once: it lives as long as the scene, so the drain loop below
// need not look up the global-state object and its list again on every frame.
const ElencoAnimazioni* scene_list() {
    const auto* g = VariabiliGlobaliBase::questoBase.get();
    return g ? g->elencoGlobale.get() : nullptr;
}

bool list_busy(const ElencoAnimazioni& list) {
    return !list.animazioni_da_fare.empty() || !list.azioni_in_movimento.empty();
}

// One frame, or the frames ahead in which nothing is due (most of a pause): what the loops
// watch cannot change in those. Never past the frame after the stall limit, as one by one.
void next_frames(engine::Engine& e, float frame_time, std::uint64_t f0) {
    const std::uint64_t left = kMaxFramesPerMatch + 1 - (e.clock().frame_count() - f0);
    if (e.step_idle(frame_time, left) == 0) e.step(frame_time);
}

void run_frames(const Config& c, Summary& s, Progress& progress) {
    VariabiliGlobali::reset();
    engine::Engine e;
    e.register_scene(kMatchScene, "partita", build_match_scene);
    for (std::uint64_t i = 0; i < c.matches; ++i) {
        e.load_scene_now(kMatchScene);
        engine::Handle<engine::Behaviour> host = e.find("giocatori")->get<RoutineHost>();
        const double t0 = e.clock().time();
        const std::uint64_t f0 = e.clock().frame_count();
        {
            Match m(c.players, host);
            m.partita.inizia_partita();
            while (!m.partita.finita()) {
                if (e.clock().frame_count() - f0 > kMaxFramesPerMatch)
                    throw std::runtime_error("a match stopped making progress");
                next_frames(e, c.frame_time, f0);
            }
            add(s, m.stats);
        }
        // On screen the match lasts until its last pause has played. No scene is loaded before
        // the list runs dry, so the pointer stays valid for the whole loop.
        if (const ElencoAnimazioni* list = scene_list()) {
            while (list_busy(*list)) {
                if (e.clock().frame_count() - f0 > kMaxFramesPerMatch)
                    throw std::runtime_error("the action list did not run dry");
                next_frames(e, c.frame_time, f0);
            }
        }
        s.game_seconds += e.clock().time() - t0;
        s.frames_stepped += e.clock().frame_count() - f0;
        progress.tick(i + 1);
    }
    e.clear();
    VariabiliGlobali::reset();
}

}  // namespace

std::optional<PlayerKind> parse_player(std::string_view name) {
    if (name == "AiPigNew") return PlayerKind::AiPigNew;
    if (name == "AiPig") return PlayerKind::AiPig;
    if (name == "Expert") return PlayerKind::Expert;
    return std::nullopt;
}

const char* name_of(PlayerKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // that has no name here. The names match those that parse_player() reads.
    switch (kind) {
        case PlayerKind::AiPig:
            return "AiPig";
        case PlayerKind::Expert:
            return "Expert";
        case PlayerKind::AiPigNew:
            break;
    }
    return "AiPigNew";
}

// wall_seconds is left out because it varies from run to run even with the same seed. Game time is
// compared exactly, without a tolerance.
bool Summary::same_play(const Summary& o) const {
    return matches == o.matches && seed == o.seed && players == o.players && frames == o.frames &&
           wins == o.wins && first_moves == o.first_moves &&
           first_mover_wins == o.first_mover_wins && rolls == o.rolls && holds == o.holds &&
           frames_stepped == o.frames_stepped && game_seconds == o.game_seconds;
}

Summary run(const Config& c) {
    Summary s;
    // A drawn seed is stored in the summary like a given one, so its output is enough to repeat
    // the run.
    s.seed = c.seed ? *c.seed : Pig::Random::strong_seed();
    s.players = c.players;
    s.frames = c.frames;
    // Seeding happens once for the run and not for each match, so it must stay ahead of the first
    // match for the seed to cover all of them.
    Pig::PartitaPig::seed(s.seed);
    Progress progress(c);
    if (c.frames)
        run_frames(c, s, progress);
    else
        run_bare(c, s, progress);
    s.wall_seconds = progress.elapsed();
    return s;
}

// Arrays hold seat 0 first and seat 1 second. "seconds" and "game_seconds" carry the same value,
// so a change to one has to be made to both.
nlohmann::json to_json(const Summary& s) {
    return {
        {"matches", s.matches},
        {"seed", s.seed},
        {"players", {name_of(s.players[0]), name_of(s.players[1])}},
        {"frame_loop", s.frames},
        {"wins", s.wins},
        {"first_moves", s.first_moves},
        {"first_mover_wins", s.first_mover_wins},
        {"rolls", s.total_rolls()},
        {"holds", s.total_holds()},
        {"rolls_by_seat", s.rolls},
        {"holds_by_seat", s.holds},
        {"frames", s.frames_stepped},
        {"seconds", s.game_seconds},
        {"game_seconds", s.game_seconds},
        {"wall_seconds", s.wall_seconds},
    };
}

std::string to_text(const Summary& s) {
    // A summary of no matches divides by 1 instead of 0, so its percentages and averages print as
    // 0.0.
    const double n = s.matches ? static_cast<double>(s.matches) : 1.0;
    std::string out;
    out += fmt::format("{} matches, seat 0 {} against seat 1 {}, seed {}{}\n", s.matches,
                       name_of(s.players[0]), name_of(s.players[1]), s.seed,
                       s.frames ? "" : " (bare engine)");
    // The percentage is a share of all matches: 600 wins in 1000 print as 60.0%. The fixed widths
    // keep the two seats' columns aligned.
    for (int i = 0; i < 2; ++i)
        out +=
            fmt::format("  seat {} ({:<8}) won {:>8} ({:5.1f}%), moved first {:>8}\n", i,
                        name_of(s.players[i]), s.wins[i], 100.0 * s.wins[i] / n, s.first_moves[i]);
    out += fmt::format("  first mover won {} ({:.1f}%)\n", s.first_mover_wins,
                       100.0 * s.first_mover_wins / n);
    // Rolls and holds are totals over both seats, so 1000 matches with 45000 rolls show 45.0 a
    // match for the two players together.
    out += fmt::format("  rolls {} ({:.1f} a match), holds {} ({:.1f} a match)\n", s.total_rolls(),
                       s.total_rolls() / n, s.total_holds(), s.total_holds() / n);
    out += fmt::format("  game time {:.1f} s ({:.1f} s a match, {} frames), wall time {:.3f} s\n",
                       s.game_seconds, s.game_seconds / n, s.frames_stepped, s.wall_seconds);
    return out;
}

}  // namespace pig::sim
