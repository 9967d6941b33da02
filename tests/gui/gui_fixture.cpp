/*
 * Builds the fixture that runs the game's scenes in an SDL window on a shared X server and lets a
 * test press and inspect them. Construction sets the assets root, resets the class-wide state and
 * registers the scenes; open() must then create the app before start(), frames, input or queries,
 * which all go through it. Input helpers only queue SDL events, so a test steps a frame afterwards
 * to see their effect. Queries look up the renderer's records by object name.
 */
#include "gui_fixture.hpp"

#include <memory>
#include <stdexcept>

#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/gui/game_options.hpp"
#include "rules/partita_pig.hpp"
#include "stand_in_media.hpp"
#include "texts/musica_casuale.hpp"
#include "xvfb.hpp"

namespace pig::gui::test {

namespace fs = std::filesystem;

const fs::path& assets_under_test() {
    return assets_with_media(PIG_TEST_BUILD_ASSETS, PIG_SOURCE_DIR "/assets");
}

fs::path artefacts_dir() {
    const fs::path dir = fs::path(PIG_BINARY_DIR) / "test-artefacts" / "gui";
    fs::create_directories(dir);
    return dir;
}

// The fixed seeds make dice and music choices repeat from test to test. The call below needs its
// app:: prefix, since the bare name would recurse.
void reset_class_state() {
    app::reset_class_state();
    engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
    Pig::PartitaPig::seed(1);
    MusicaCasuale::seed(1);
}

GuiTest::GuiTest() {
    shared_xvfb();
    engine::Resources::set_root(assets_under_test());
    reset_class_state();
    app::register_scenes(e);
}

// The app goes first, while SDL and the engine it was built on still exist. The final reset keeps
// this test's settings and seeds from reaching the next one.
GuiTest::~GuiTest() {
    app.reset();
    // SDL's process-wide state too (its session-bus connection), as pig-gui ends.
    SDL_Quit();
    e.clear();
    reset_class_state();
}

void GuiTest::open(int w, int h, const std::function<void(GuiOptions&)>& tweak) {
    GuiOptions options = game_options();
    options.window_w = w;
    options.window_h = h;
    // Runs after the size is set, so a tweak may override that too; an empty function is skipped.
    if (tweak) tweak(options);
    app.emplace(e, std::move(options));
}

void GuiTest::start() {
    // A test may store its own age before start(), and it is kept.
    if (!engine::settings().has_key("age")) engine::settings().set_int("age", 30);
    e.load_scene_now(app::scena::avvio);
    frame();  // scene 0 asks for the first screen in its first frame
    frame();
}

bool GuiTest::frame(float dt) {
    return app->frame(dt);
}

void GuiTest::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) frame(dt);
}

Shot GuiTest::shot() {
    Shot s;
    s.argb = app->read_pixels(s.w, s.h);
    return s;
}

void GuiTest::save(const std::string& name) {
    app->save_png(artefacts_dir() / (name + ".png"));
}

// Returns the first match, or null; the pointer refers to the renderer's own record, so don't keep
// it once those records change.
const PictureRecord* GuiTest::picture_of(std::string_view object) {
    for (const auto& p : renderer().pictures())
        if (p.object == object) return &p;
    return nullptr;
}

const TextRecord* GuiTest::text_of(std::string_view object) {
    for (const auto& t : renderer().texts())
        if (t.object == object) return &t;
    return nullptr;
}

std::optional<SDL_Rect> GuiTest::target_pixels(std::string_view object) {
    const Viewport& v = renderer().viewport();
    for (const auto& t : renderer().targets()) {
        const engine::Behaviour* w = t.item.widget.get();
        if (!w || w->game_object().name() != object) continue;
        // Targets are in canvas units from the top left.
        const int x0 = static_cast<int>(std::lround(v.x + t.cells.col * v.scale));
        const int y0 = static_cast<int>(std::lround(v.y + t.cells.row * v.scale));
        // The far edges are rounded, not the size, so adjoining targets share an edge. With v.x
        // 10, scale 1.5, col 3 and width 5, x0 is 15 (from 14.5) and x1 is 22, giving a width of
        // 7.
        const int x1 = static_cast<int>(std::lround(v.x + (t.cells.col + t.cells.width) * v.scale));
        const int y1 =
            static_cast<int>(std::lround(v.y + (t.cells.row + t.cells.height) * v.scale));
        return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    }
    return std::nullopt;
}

void GuiTest::move_pointer(int px, int py) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(app->window());
    motion.motion.x = px;
    motion.motion.y = py;
    SDL_PushEvent(&motion);
}

void GuiTest::click(int px, int py) {
    const Uint32 id = SDL_GetWindowID(app->window());
    // The motion is queued first, so the pointer is already there when the press arrives.
    move_pointer(px, py);
    for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event b{};
        b.type = type;
        b.button.windowID = id;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = px;
        b.button.y = py;
        SDL_PushEvent(&b);
    }
}

void GuiTest::key(SDL_Keycode sym) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event k{};
        k.type = type;
        k.key.windowID = SDL_GetWindowID(app->window());
        k.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        k.key.keysym.sym = sym;
        k.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        SDL_PushEvent(&k);
    }
}

bool GuiTest::click_object(std::string_view object) {
    const auto r = target_pixels(object);
    if (!r) return false;
    // Integer halves keep the point inside the target: x 15 and width 7 give 18.
    click(r->x + r->w / 2, r->y + r->h / 2);
    return true;
}

}  // namespace pig::gui::test
