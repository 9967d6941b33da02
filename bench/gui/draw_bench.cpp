// The graphical frontend's cost of drawing one frame of the match screen, with the software
// renderer into an off-screen surface (no window, no display): at the canvas's own 800x480 and at
// 1920x1080. The goal is under 2 ms a frame. The baseline, run in the same process right after,
// is the least any frame costs: clearing the output and copying the table's picture onto the
// canvas.
//
// The assets are the build tree's, with the generated pictures, where it has them; else the
// tests' stand-in pictures (the label says which).
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/gui/gui_renderer.hpp"
#include "frontends/sprites.hpp"
#include "frontends/terminal_config.hpp"
#include "log/log.hpp"
#include "rules/partita_pig.hpp"
#include "stand_in_media.hpp"

namespace {

using namespace pig;
using Clock = std::chrono::steady_clock;
constexpr float kFrame = 1.0f / 60;

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

// SDL_image and SDL_ttf for the process; the assets' root before anything reads a resource.
struct Libraries {
    std::filesystem::path assets;
    bool stand_ins;
    Libraries() {
        log::log_quiet();
        if (TTF_Init() != 0) throw std::runtime_error(TTF_GetError());
        IMG_Init(IMG_INIT_PNG);
        assets = gui::test::assets_with_media(PIG_BENCH_BUILD_ASSETS, PIG_SOURCE_DIR "/assets");
        stand_ins = assets != std::filesystem::path(PIG_BENCH_BUILD_ASSETS);
        engine::Resources::set_root(assets);
    }
};
Libraries& libraries() {
    static Libraries l;
    return l;
}

// An off-screen output of w by h pixels drawn by SDL's software renderer.
struct Output {
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
    Output(int w, int h)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer(surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr) {
        if (!renderer) throw std::runtime_error(SDL_GetError());
    }
};

// A single-player match on screen: the score panel, the die, the buttons and their texts.
struct Match {
    engine::Engine e;
    explicit Match() {
        app::reset_class_state();
        engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
        engine::settings().set_string("lingua", "ENGLISH");
        engine::settings().set_string("numero_lingue", "7");
        engine::settings().set_int("age", 30);
        Pig::PartitaPig::seed(20261223);
        app::register_scenes(e);
        e.load_scene_now(app::scena::mono);
        for (int i = 0; i < 60 * 3; ++i) e.step(kFrame);
    }
    ~Match() {
        e.clear();
        app::reset_class_state();
    }
};

// The least any frame costs: the output cleared, and the table's picture, already scaled to the
// canvas's pixels and in the output's own format (so that the copy neither stretches nor
// converts), copied onto the letterboxed canvas.
struct TableOnly {
    SDL_Renderer* out;
    SDL_Rect canvas{};
    std::unique_ptr<SDL_Texture, TextureDeleter> table;

    TableOnly(SDL_Renderer* renderer, const std::filesystem::path& file, int w, int h)
        : out(renderer) {
        const float scale = std::min(w / 800.0f, h / 480.0f);
        canvas = SDL_Rect{static_cast<int>((w - 800 * scale) / 2),
                          static_cast<int>((h - 480 * scale) / 2), static_cast<int>(800 * scale),
                          static_cast<int>(480 * scale)};
        std::unique_ptr<SDL_Surface, SurfaceDeleter> loaded(IMG_Load(file.c_str()));
        std::unique_ptr<SDL_Surface, SurfaceDeleter> sized(
            SDL_CreateRGBSurfaceWithFormat(0, canvas.w, canvas.h, 32, SDL_PIXELFORMAT_ARGB8888));
        if (loaded && sized && SDL_BlitScaled(loaded.get(), nullptr, sized.get(), nullptr) == 0)
            table.reset(SDL_CreateTextureFromSurface(out, sized.get()));
    }
    void draw() {
        SDL_SetRenderDrawColor(out, 0, 0, 0, 255);
        SDL_RenderClear(out);
        SDL_RenderCopy(out, table.get(), nullptr, &canvas);
        SDL_RenderFlush(out);
    }
};

double ms_per_frame(Clock::duration measured, benchmark::IterationCount frames) {
    return 1000 * std::chrono::duration<double>(measured).count() /
           static_cast<double>(std::max<benchmark::IterationCount>(1, frames));
}

// Counters: the frame's time, its share of the 2 ms goal, the baseline's time at the same size
// measured right after in the same process, and the frame against it.
void BM_DrawMatchScreen(benchmark::State& state) {
    Libraries& libs = libraries();
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Output out(w, h);
    Match m;
    const auto fonts = gui::find_fonts();
    if (!fonts) return state.SkipWithError("no DejaVu fonts");
    gui::GuiRenderer renderer(frontends::picture_table(), *fonts);
    TableOnly baseline(out.renderer.get(), libs.assets / "Sfondi/rovere-naturale.png", w, h);
    if (!baseline.table) return state.SkipWithError("no table picture");
    // Untimed: loads the pictures and lays out the texts once, as the first frame does.
    renderer.draw(m.e, out.renderer.get(), w, h);
    if (renderer.pictures().empty()) return state.SkipWithError("no picture was drawn");
    const auto t0 = Clock::now();
    for (auto _ : state) {
        renderer.draw(m.e, out.renderer.get(), w, h);
        SDL_RenderFlush(out.renderer.get());
        benchmark::DoNotOptimize(out.surface->pixels);
    }
    const double frame = ms_per_frame(Clock::now() - t0, state.iterations());
    const auto t1 = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        baseline.draw();
        benchmark::DoNotOptimize(out.surface->pixels);
    }
    const double base = ms_per_frame(Clock::now() - t1, state.iterations());
    state.counters["ms_per_frame"] = frame;
    state.counters["pct_of_2ms"] = 100 * frame / 2;
    state.counters["baseline_ms"] = base;
    state.counters["x_baseline"] = frame / base;
    state.SetLabel(libs.stand_ins ? "stand-in pictures" : "generated pictures");
}
BENCHMARK(BM_DrawMatchScreen)->Args({800, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
