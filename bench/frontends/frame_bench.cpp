// The client's cost per frame on the match screen while the computer plays its turn, as a share
// of a 60 Hz frame (16.7 ms): the engine's frame alone, and with the terminal renderer drawing
// the scene into an off-screen cell buffer (what the terminal does besides writing the changed
// cells). Also the renderer alone on a busy match screen at two terminal sizes.
//
// Frames in which the player is on move (tapping the banner, holding) run with the clock
// stopped, so only the computer's turns are measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/renderer.hpp"
#include "frontends/sprites.hpp"
#include "frontends/terminal_config.hpp"
#include "log/log.hpp"
#include "match_screen/giocatore_main.hpp"
#include "rules/partita_pig.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "services/admob_ads.hpp"
#include "services/ads_sdk.hpp"
#include "services/main_ads.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/opzioni.hpp"

namespace {

using namespace pig;
constexpr float kFrame = 1.0f / 60;
constexpr double kFrameSeconds = 1.0 / 60;

// The resources' root, set before anything reads a resource (the renderer's picture table
// among them), as pig sets it before it builds its screen.
struct Assets {
    Assets() {
        log::log_quiet();
        engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
    }
};

// A single-player match on screen, played on by a stand-in player that taps and holds at once.
struct Match {
    Assets assets;
    engine::Engine e;
    frontends::SceneRenderer renderer{frontends::picture_table()};
    frontends::CellBuffer out;
    // A frame without its pictures measures less than a player's frame costs.
    const bool has_pictures = frontends::SpriteTable::load().size() > 0;

    explicit Match(frontends::CellSize size) : out(size) {
        app::reset_class_state();
        engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
        engine::settings().set_string("lingua", "ENGLISH");
        engine::settings().set_string("numero_lingue", "7");
        Pig::PartitaPig::seed(20261223);
        app::register_scenes(e);
        e.load_scene_now(app::scena::mono);
    }
    ~Match() {
        e.clear();
        app::reset_class_state();
    }

    GiocatoreMain* controller() const {
        auto* p = e.find("Partita");
        return p ? p->get<GiocatoreMain>() : nullptr;
    }
    bool computer_on_move() const {
        const GiocatoreMain* gm = controller();
        const Pig::PartitaPig* m = gm ? gm->partita() : nullptr;
        return m && !m->finita() && m->turno_corrente() == 1;
    }
    // One frame of the stand-in player: taps whatever waits for a tap, holds when it can.
    void player_frame() {
        auto* banner = e.find("TuoTurno");
        auto* board = e.find("Cartellone");
        if ((banner && banner->active_self()) || (board && board->active_self()) ||
            e.find("AdvertPanel"))
            e.input().inject_pointer_down();
        if (auto* hold = e.find("Tieni")) hold->get<engine::Button>()->click();
        e.step(kFrame);
    }
};

using Clock = std::chrono::steady_clock;

// The measured time as a percentage of the frames' budget at 60 Hz.
void frame_share(benchmark::State& state, Clock::duration measured) {
    const double per_frame =
        std::chrono::duration<double>(measured).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["pct_of_16.7ms"] = 100.0 * per_frame / kFrameSeconds;
}

void BM_ComputerTurnFrame(benchmark::State& state) {
    const bool draw = state.range(0) != 0;
    Match m({80, 24});
    if (!m.has_pictures) return state.SkipWithError("no picture table in the assets");
    Clock::duration measured{};
    for (auto _ : state) {
        if (!m.computer_on_move()) {
            state.PauseTiming();
            for (int guard = 0; guard < 60 * 120 && !m.computer_on_move(); ++guard)
                m.player_frame();
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        m.e.step(kFrame);
        if (draw) m.renderer.draw(m.e, m.out);
        benchmark::DoNotOptimize(m.out);
        measured += Clock::now() - t0;
    }
    frame_share(state, measured);
    state.SetLabel(draw ? "engine frame + drawing 80x24" : "engine frame");
}
BENCHMARK(BM_ComputerTurnFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DrawMatchScreen(benchmark::State& state) {
    const frontends::CellSize size{static_cast<int>(state.range(0)),
                                   static_cast<int>(state.range(1))};
    Match m(size);
    if (!m.has_pictures) return state.SkipWithError("no picture table in the assets");
    // Into the match: panels, die and texts on screen.
    for (int i = 0; i < 60 * 6; ++i) m.player_frame();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        m.renderer.draw(m.e, m.out);
        benchmark::DoNotOptimize(m.out);
    }
    frame_share(state, Clock::now() - t0);
}
BENCHMARK(BM_DrawMatchScreen)->Args({80, 24})->Args({200, 60})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
