// The client's cost per frame on the online match screen (scene 8), as a share of a 60 Hz frame
// (16.7 ms): the engine's frame, in which the session controller steps the connection (read,
// write, checks) and the match screen shows the server's events, then the terminal renderer
// drawing it into an off-screen cell buffer. The server runs in this process on loopback; the
// opponent is a scripted wire-level peer on its own thread that holds at once on each of its
// turns, while the player here rolls whenever the roll button can be pressed and never holds,
// so the match goes on for as long as the benchmark runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "app/server_address.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "frontends/controls.hpp"
#include "frontends/renderer.hpp"
#include "frontends/terminal_config.hpp"
#include "harness.hpp"
#include "log/log.hpp"
#include "session/uscita.hpp"

namespace {

using namespace pig;
using namespace std::chrono_literals;
constexpr float kFrame = 1.0f / 60;
constexpr double kFrameSeconds = 1.0 / 60;
using Clock = std::chrono::steady_clock;

// The opponent: a guest in the quick room that holds as soon as its turn begins.
class Opponent {
  public:
    explicit Opponent(std::uint16_t port) : peer_(port) {
        peer_.open_session();
        peer_.sign_in_guest("Bot");
        peer_.send(1, 29);
        thread_ = std::thread([this] { run(); });
    }
    ~Opponent() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        int seat = -1;
        while (!stop_) {
            auto m = peer_.next_message(50ms);
            if (!m) continue;
            if (m->is(2, 12)) seat = m->byte(1);
            if (m->is(2, 4) && m->byte(1) == seat) peer_.send(2, 1);
            // Only the last messages matter here; keep the record short.
            if (peer_.seen.size() > 64) {
                peer_.seen.clear();
                peer_.seen_at.clear();
            }
        }
    }

    server::test::RawPeer peer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct OnlineMatch {
    server::test::TempFile db;
    std::unique_ptr<server::Server> srv;
    engine::Engine e;
    frontends::SceneRenderer renderer{frontends::picture_table()};
    frontends::CellBuffer out{frontends::CellSize{80, 24}};
    std::unique_ptr<Opponent> opponent;

    OnlineMatch() {
        if (!std::getenv("PIG_BENCH_LOG")) log::log_quiet();
        auto config = server::test::test_config();
        config.db_path = db.path;
        config.verbose = std::getenv("PIG_BENCH_LOG") != nullptr;
        config.turn_timeout = 600000ms;  // the player here never holds; nobody times out
        srv = std::make_unique<server::Server>(config);
        srv->start();

        engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        app::reset_class_state();
        session::reset_class_state();
        engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
        auto& s = engine::settings();
        s.set_string("lingua", "ENGLISH");
        s.set_string("numero_lingue", "7");
        // A guest that has played before: signed in again as soon as the session is granted.
        s.set_int("settato", 1);
        s.set_int("giocoLoggato", 0);
        s.set_int("giocoGuest", 1);
        s.set_string("id", "0");
        s.set_string("link_auth", "0");
        s.set_string("nome_utente", "Bench");
        app::set_server_address("127.0.0.1", srv->port());
        app::register_scenes(e);
        // The start restores the options and the identity and opens the menu.
        e.load_scene_now(app::scena::avvio);
        if (!run_until([&] { return e.scene_index() == app::scena::prima; }))
            throw std::runtime_error("the menu never opened");
        app::Navigation::multi();

        // Into the quick room once signed in, then the opponent joins and the match starts.
        if (!run_until([&] { return counts_shown(); }))
            throw std::runtime_error("the multiplayer screen never showed the counts");
        auto* scatto = frontends::find_object(e, "Multi/Principale/Scatto");
        if (!scatto || !scatto->get<engine::Button>() || !scatto->get<engine::Button>()->click())
            throw std::runtime_error("no quick-room button");
        opponent = std::make_unique<Opponent>(srv->port());
        if (!run_until([&] { return e.scene_index() == app::scena::partita; }))
            throw std::runtime_error("the online match never started (scene " +
                                     std::to_string(e.scene_index()) + ")");
    }
    ~OnlineMatch() {
        opponent.reset();
        session::chiudi_all_uscita(500ms);
        e.clear();
        session::reset_class_state();
        app::reset_class_state();
        app::clear_server_address();
        srv->stop();
    }

    bool counts_shown() {
        auto* o = frontends::find_object(e, "Multi/Connessi");
        auto* l = o ? o->get<engine::RichLabel>() : nullptr;
        return l && l->text.rfind("1 players connected", 0) == 0;  // this player, signed in
    }

    // Frames in real time (the connection's checks use the wall clock) until the condition.
    bool run_until(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline) {
            if (done()) return true;
            player();
            e.step(kFrame);
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The player: taps what waits for a tap and rolls whenever the button can be pressed.
    void player() {
        auto* banner = frontends::find_object(e, "Partita/TuoTurno");
        auto* board = frontends::find_object(e, "Cartellone");
        if ((banner && banner->active_in_hierarchy()) || (board && board->active_in_hierarchy()))
            e.input().inject_pointer_down();
        if (auto* roll = frontends::find_object(e, "Partita/Tira"))
            if (auto* b = roll->get<engine::Button>(); b && b->interactable) b->click();
    }
};

void BM_OnlineMatchFrame(benchmark::State& state) {
    OnlineMatch m;
    Clock::duration measured{};
    for (auto _ : state) {
        m.player();
        const auto t0 = Clock::now();
        m.e.step(kFrame);
        m.renderer.draw(m.e, m.out);
        benchmark::DoNotOptimize(m.out);
        measured += Clock::now() - t0;
        // The server and the opponent answer in real time, as they would between frames.
        state.PauseTiming();
        std::this_thread::sleep_for(200us);
        state.ResumeTiming();
    }
    const double per_frame =
        std::chrono::duration<double>(measured).count() /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["pct_of_16.7ms"] = 100.0 * per_frame / kFrameSeconds;
    state.SetLabel("scene 8: session, connection, match screen + drawing 80x24");
}
BENCHMARK(BM_OnlineMatchFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
