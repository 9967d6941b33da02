// The frame loop's cost, each path beside its baseline in the same run, and the ratio printed at
// the end:
// - pig-sim's frame-loop path (pig::sim::run with frames) against a lean model: the same match
//   between two AiPigNew players, stepped by a minimal frame loop the way pig-sim steps it.
// - 100,000 quick actions through an action list against the same callbacks called in a loop.
// - One engine frame while a single pause runs (most of pig-sim's frames) against a lean frame
//   doing the same; and an engine frame with nothing at all to do.
//
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true (ratios of medians)
// and --benchmark_enable_random_interleaving=true to interleave the rounds.
//
// Sections: the lean match, the lean frame loop, the benchmarks, the ratio reporter.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "lean_match.hpp"
#include "log/log.hpp"
#include "screen_actions/animazione.hpp"
#include "sim.hpp"

namespace {

constexpr std::uint64_t kMatchesPerRun = 100;
constexpr float kFrameTime = 1.0f / 60.0f;

// ---- the lean match: everything the match rules require and nothing else. Every event goes to
// every participant in seat order through the participants' interface, each roll draws the die
// and two distinct spin faces, rankings carry the names, each match draws its first seat.

// The lean match draws as the other lean model does.
using LeanRandom = lean::Rng;

enum class Act : std::uint8_t { Hold = 1, Lose = 2, Roll = 3 };

struct Rank {
    std::uint8_t seat = 0;
    std::string name;
    std::uint8_t points = 0;
    std::uint8_t position = 0;
};
using Ranking = std::array<Rank, 2>;

class Participant {
  public:
    virtual ~Participant() = default;
    virtual void players(const Ranking& r, std::uint8_t seat) = 0;
    virtual void spin(const std::array<std::uint8_t, 2>& faces, std::uint8_t seat) = 0;
    virtual void die(std::uint8_t v, std::uint8_t seat) = 0;
    virtual void hand(std::uint8_t v, std::uint8_t seat) = 0;
    virtual void total(std::uint8_t v, std::uint8_t seat) = 0;
    virtual void action(Act a, std::uint8_t seat) = 0;
    virtual void turn(std::uint8_t seat, bool start) = 0;
    virtual void lead() = 0;
    virtual void result(bool won, const Ranking& r) = 0;
};

std::uint8_t add_saturated(std::uint8_t a, std::uint8_t b) {
    const unsigned sum = unsigned{a} + unsigned{b};
    return static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
}

class LeanMatch {
  public:
    static constexpr std::uint8_t kWin = 100;

    LeanMatch(std::array<Participant*, 2> p, LeanRandom& rng) : p_(p), rng_(rng) {
        for (std::uint8_t i = 0; i < 2; ++i) {
            c_[i].seat = i;
            c_[i].name = i == 0 ? "cmp0" : "cmp1";
        }
    }

    void start() {
        const Ranking r = ranking();
        for (std::uint8_t i = 0; i < 2; ++i) p_[i]->players(r, i);
        turn_ = static_cast<std::uint8_t>(rng_.next(0, 1));
        turn_start(turn_);
    }
    bool over() const { return over_; }
    int max_points() const { return c_[0].total > c_[1].total ? c_[0].total : c_[1].total; }

    void roll(std::uint8_t seat) {
        Contestant& me = c_[seat];
        if (!me.on_move) return;
        me.die = static_cast<std::uint8_t>(1 + rng_.next(0, 5));
        std::array<std::uint8_t, 2> faces{};
        int n = 0;
        while (n < 2) {
            const auto v = static_cast<std::uint8_t>(1 + rng_.next(0, 5));
            if (v != me.die && (n == 0 || v != faces[0])) faces[n++] = v;
        }
        for (auto* p : p_) p->spin(faces, seat);
        for (auto* p : p_) p->die(me.die, seat);
        if (me.die == 1) {
            me.hand = 0;
            me.on_move = false;
            for (auto* p : p_) p->hand(0, seat);
            for (auto* p : p_) p->action(Act::Lose, seat);
            pass();
        } else {
            me.hand = add_saturated(me.hand, me.die);
            for (auto* p : p_) p->hand(me.hand, seat);
            for (auto* p : p_) p->action(Act::Roll, seat);
            for (auto& c : c_) c.on_move = c.seat == seat;
            for (auto* p : p_) p->turn(seat, false);
        }
    }

    void hold(std::uint8_t seat) {
        Contestant& me = c_[seat];
        if (!me.on_move) return;
        me.on_move = false;
        me.total = add_saturated(me.total, me.hand);
        for (auto* p : p_) p->action(Act::Hold, seat);
        if (me.total >= max_points() && leader_ != seat) {
            leader_ = seat;
            for (auto* p : p_) p->lead();
        }
        for (auto* p : p_) p->total(me.total, seat);
        if (me.total < kWin) {
            pass();
            return;
        }
        const Ranking r = ranking();
        for (std::uint8_t i = 0; i < 2; ++i) p_[i]->result(i == seat, r);
        over_ = true;
        for (auto& c : c_) c.on_move = false;
    }

  private:
    struct Contestant {
        std::uint8_t seat = 0;
        std::string name;
        std::uint8_t total = 0, hand = 0, die = 0;
        bool on_move = false;
    };

    Ranking ranking() const {
        Ranking r;
        for (std::uint8_t i = 0; i < 2; ++i) r[i] = Rank{c_[i].seat, c_[i].name, c_[i].total, 0};
        if (r[1].points > r[0].points) std::swap(r[0], r[1]);
        r[0].position = 1;
        r[1].position = 2;
        return r;
    }
    void pass() {
        turn_ = static_cast<std::uint8_t>((turn_ + 1) % 2);
        turn_start(turn_);
    }
    void turn_start(std::uint8_t t) {
        const std::uint8_t x = c_[t].hand;
        for (auto* p : p_) p->hand(x, t);
        for (auto& c : c_) {
            c.hand = 0;
            c.on_move = c.seat == t;
        }
        for (auto* p : p_) p->turn(t, true);
    }

    std::array<Participant*, 2> p_;
    LeanRandom& rng_;
    std::array<Contestant, 2> c_;
    std::uint8_t turn_ = 0;
    int leader_ = -1;
    bool over_ = false;
};

// ---- the lean frame loop: a clock, one list of pauses run one after another, and the computer
// players' decisions taken one frame after each roll, in the same phases as the engine's frame.

class LeanAi;

class LeanFrames {
  public:
    std::uint64_t frame = 0;
    double time = 0;

    void queue_pause(float seconds) {
        if (pauses_.empty() && !running_) {
            running_ = true;  // an idle list starts it at once; it counts from the next frame
            remaining_ = seconds;
        } else {
            pauses_.push_back(seconds);
        }
    }
    void decide_next_frame(LeanAi* ai) {
        pending_ = ai;
        pending_frame_ = frame;
    }
    bool list_busy() const { return running_ || head_ < pauses_.size(); }

    void step(float dt);

  private:
    std::vector<float> pauses_;  // reused: drained in order, cleared when empty
    std::size_t head_ = 0;
    bool running_ = false;
    float remaining_ = 0;
    LeanAi* pending_ = nullptr;
    std::uint64_t pending_frame_ = 0;
};

// AiPigNew's play: the first roll of a turn at once, each later decision one frame after the
// roll, a pause before each of those rolls.
class LeanAi : public Participant {
  public:
    LeanAi(std::uint8_t seat, LeanFrames& frames, LeanRandom& rng)
        : seat_(seat), frames_(frames), rng_(rng) {}
    void attach(LeanMatch& m) { match_ = &m; }

    std::uint64_t rolls = 0, holds = 0;
    bool won = false;

    void players(const Ranking&, std::uint8_t seat) override { seat_ = seat; }
    void spin(const std::array<std::uint8_t, 2>&, std::uint8_t) override {}
    void die(std::uint8_t, std::uint8_t) override {}
    void hand(std::uint8_t v, std::uint8_t seat) override {
        if (seat == seat_) hand_ = v;
    }
    void total(std::uint8_t v, std::uint8_t seat) override {
        if (seat == seat_) total_ = v;
    }
    void action(Act a, std::uint8_t seat) override {
        if (seat != seat_) return;
        if (a == Act::Hold)
            ++holds;
        else
            ++rolls;
    }
    void turn(std::uint8_t seat, bool start) override {
        if (seat != seat_) return;
        if (start) {
            hand_ = 0;
            roll_count_ = 1;
            top_ = match_->max_points();
            match_->roll(seat_);
            return;
        }
        frames_.decide_next_frame(this);
    }
    void lead() override {}
    void result(bool w, const Ranking&) override { won = w; }

    void decide() {
        const int m = hand_, s = hand_ + total_, n = roll_count_, top = top_;
        bool roll = false;
        if (s < LeanMatch::kWin) {
            roll = n <= 2 || m <= 14 || top >= 86 || (m < 20 && s < top - 15);
            if (!roll) {
                const int c = top - s + 10 > 0 ? top - s + 10 : 0;
                roll = rng_.next(0, 2 * c + 2 * m + 1) < 2 * c + 2;
            }
        }
        if (!roll) {
            match_->hold(seat_);
            return;
        }
        ++roll_count_;
        frames_.queue_pause(0.5f);
        match_->roll(seat_);
    }

  private:
    std::uint8_t seat_;
    LeanFrames& frames_;
    LeanRandom& rng_;
    LeanMatch* match_ = nullptr;
    int hand_ = 0, total_ = 0, roll_count_ = 0, top_ = 0;
};

void LeanFrames::step(float dt) {
    ++frame;
    time += dt;
    // Per-frame calls: the running pause counts down; the next one counts from the next frame.
    if (running_) {
        remaining_ -= dt;
        if (remaining_ < 0) {
            running_ = head_ < pauses_.size();
            if (running_) remaining_ = pauses_[head_++];
            if (head_ == pauses_.size()) {
                pauses_.clear();
                head_ = 0;
            }
        }
    }
    // Routines: a decision waits for the frame after the one in which it was asked for.
    if (pending_ && frame > pending_frame_) {
        LeanAi* ai = std::exchange(pending_, nullptr);
        ai->decide();
    }
}

struct LeanTotals {
    std::uint64_t matches = 0, frames = 0, rolls = 0, wins0 = 0;
};

void run_lean(std::uint64_t seed, LeanTotals& t) {
    LeanRandom rng(seed);
    LeanFrames frames;
    for (std::uint64_t i = 0; i < kMatchesPerRun; ++i) {
        const std::uint64_t f0 = frames.frame;
        LeanAi a(0, frames, rng), b(1, frames, rng);
        LeanMatch m({&a, &b}, rng);
        a.attach(m);
        b.attach(m);
        m.start();
        while (!m.over()) frames.step(kFrameTime);
        while (frames.list_busy()) frames.step(kFrameTime);
        ++t.matches;
        t.frames += frames.frame - f0;
        t.rolls += a.rolls + b.rolls;
        t.wins0 += a.won ? 1 : 0;
    }
}

// ---- the benchmarks

void set_match_counters(benchmark::State& state, std::uint64_t matches, std::uint64_t frames,
                        std::uint64_t rolls) {
    state.SetItemsProcessed(static_cast<std::int64_t>(matches));
    const auto n = static_cast<double>(matches ? matches : 1);
    state.counters["frames/match"] = static_cast<double>(frames) / n;
    state.counters["rolls/match"] = static_cast<double>(rolls) / n;
}

void BM_FrameLoop_Lean(benchmark::State& state) {
    LeanTotals t;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        run_lean(seed++, t);
        benchmark::DoNotOptimize(t);
    }
    set_match_counters(state, t.matches, t.frames, t.rolls);
}
BENCHMARK(BM_FrameLoop_Lean)->Unit(benchmark::kMillisecond);

void BM_FrameLoop_PigSim(benchmark::State& state) {
    pig::log::log_quiet();
    pig::sim::Config c;
    c.matches = kMatchesPerRun;
    c.seed = 1;
    c.players = {pig::sim::PlayerKind::AiPigNew, pig::sim::PlayerKind::AiPigNew};
    c.frames = true;
    c.frame_time = kFrameTime;
    std::uint64_t matches = 0, frames = 0, rolls = 0;
    for (auto _ : state) {
        const pig::sim::Summary s = pig::sim::run(c);
        matches += s.matches;
        frames += s.frames_stepped;
        rolls += s.total_rolls();
        c.seed = *c.seed + 1;
    }
    set_match_counters(state, matches, frames, rolls);
}
BENCHMARK(BM_FrameLoop_PigSim)->Unit(benchmark::kMillisecond);

// One engine frame while a pause runs (the frames pig-sim steps between decisions): pauses of
// half a second one after another, each queued once the last has ended.
void BM_Frame_OnePause(benchmark::State& state) {
    pig::engine::Engine e;
    auto& obj = e.create_object("VariabiliGlobali");
    auto& list = obj.add<ElencoAnimazioni>();
    for (auto _ : state) {
        if (list.azioni_in_movimento.empty()) list.crea_animazione<Attesa>(obj).secondi = 0.5f;
        e.step(kFrameTime);
    }
    state.SetItemsProcessed(state.iterations());
    e.clear();
}
BENCHMARK(BM_Frame_OnePause);

// One engine frame with no object at all.
void BM_Frame_Empty(benchmark::State& state) {
    pig::engine::Engine e;
    for (auto _ : state) e.step(kFrameTime);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame_Empty);

// One lean frame while a single pause runs.
void BM_Frame_OnePause_Lean(benchmark::State& state) {
    LeanFrames f;
    for (auto _ : state) {
        if (!f.list_busy()) f.queue_pause(0.5f);
        f.step(kFrameTime);
    }
    benchmark::DoNotOptimize(f.frame);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Frame_OnePause_Lean);

constexpr int kActions = 100'000;

// Quick actions appended to the global list, then run: one ends per frame.
void BM_ActionList_100k(benchmark::State& state) {
    std::int64_t calls = 0;
    for (auto _ : state) {
        pig::engine::Engine e;
        auto& obj = e.create_object("VariabiliGlobali");
        auto& list = obj.add<ElencoAnimazioni>();
        for (int i = 0; i < kActions; ++i)
            list.crea_animazione<AzionePersonalizzata>(obj).Set([&calls] { ++calls; });
        while (!list.animazioni_da_fare.empty() || !list.azioni_in_movimento.empty())
            e.step(kFrameTime);
        e.clear();
    }
    state.SetItemsProcessed(state.iterations() * kActions);
    if (calls != state.iterations() * kActions) state.SkipWithError("actions lost");
}
BENCHMARK(BM_ActionList_100k)->Unit(benchmark::kMillisecond);

// Baseline: the same callbacks in a vector, called in a loop.
void BM_PlainCallbacks_100k(benchmark::State& state) {
    std::int64_t calls = 0;
    for (auto _ : state) {
        std::vector<std::function<void()>> v;
        v.reserve(kActions);
        for (int i = 0; i < kActions; ++i) v.emplace_back([&calls] { ++calls; });
        for (auto& f : v) f();
        benchmark::DoNotOptimize(calls);
    }
    state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_PlainCallbacks_100k)->Unit(benchmark::kMillisecond);

// ---- the ratio reporter: the console's output, then each path against its baseline (medians
// when repetitions were asked for, else the single run).

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            if (r.error_occurred) continue;
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") median_[name] = r.GetAdjustedRealTime();
            } else {
                single_[name] = r.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("pig-sim frame loop against the lean model", "BM_FrameLoop_PigSim",
              "BM_FrameLoop_Lean");
        ratio("action list against plain callbacks", "BM_ActionList_100k",
              "BM_PlainCallbacks_100k");
        ratio("a frame while a pause runs against the lean frame", "BM_Frame_OnePause",
              "BM_Frame_OnePause_Lean");
    }

  private:
    std::optional<double> time_of(const std::string& name) const {
        if (auto it = median_.find(name); it != median_.end()) return it->second;
        if (auto it = single_.find(name); it != single_.end()) return it->second;
        return std::nullopt;
    }
    void ratio(const char* what, const std::string& path, const std::string& base) const {
        const auto p = time_of(path), b = time_of(base);
        if (!p || !b || *b <= 0) return;
        GetOutputStream() << fmt::format("{}: {:.2f}x\n", what, *p / *b);
    }
    std::map<std::string, double> median_, single_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
