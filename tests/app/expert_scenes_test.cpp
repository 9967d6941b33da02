// The difficulty option and the hint as the terminal shows them at 80x24: the options screen
// stores and restores the choice, the match screen plays against it, and the hint reads whole
// in every language, asked with the terminal's key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ai/difficolta.hpp"
#include "ai/expert.hpp"
#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/controls.hpp"
#include "frontends/renderer.hpp"
#include "frontends/terminal_config.hpp"
#include "match_screen/giocatore_main.hpp"
#include "rules/partita_pig.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/lingue.hpp"
#include "texts/musica_casuale.hpp"

namespace pig::frontends {
namespace {

using app::Navigation;
namespace scena = app::scena;
constexpr float kFrame = 1.0f / 60;

class ExpertScenes : public testing::Test {
  protected:
    ExpertScenes() {
        // The device language must not decide the texts: each test stores its language.
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
        setenv("LANG", "C.UTF-8", 1);
        engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset(std::string("ENGLISH"));
        app::register_scenes(e);
        controls.emplace(e, TerminalConfig::load().bindings, [] { Navigation::back(); });
    }
    ~ExpertScenes() override {
        e.clear();
        app::reset_class_state();
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    void reset(const std::string& lingua) {
        app::reset_class_state();
        engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
        engine::settings().set_string("lingua", lingua);
        engine::settings().set_string("numero_lingue", "7");
        Pig::PartitaPig::seed(1);
        MusicaCasuale::seed(1);
    }
    void start() {
        e.load_scene_now(scena::avvio);
        frame();
    }
    void frame() {
        e.step(kFrame);
        renderer.draw(e, out);
        controls->set_targets(renderer.targets(), out.size());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    std::string screen() const { return out.text(); }
    bool shows(const std::string& s) const { return screen().find(s) != std::string::npos; }
    engine::Dropdown& difficulty() const {
        return *e.find("ddw_difficolta")->get<engine::Dropdown>();
    }
    // Tab through the options screen to the difficulty drop-down, as a player would.
    void focus_difficulty() {
        for (int i = 0; i < 20 && e.focus() != &difficulty(); ++i) {
            controls->next();
            frame();
        }
        ASSERT_EQ(e.focus(), &difficulty());
    }
    // On the match screen: frames until the local player may move, tapping the banner away.
    bool until_on_move() {
        for (int i = 0; i < 60 * 60; ++i) {
            const auto* gm = GiocatoreMain::questo.get();
            if (gm && !gm->tasti_bloccati && i > 0) return true;
            if (i % 20 == 10) controls->tap();
            frame();
        }
        return false;
    }

    engine::Engine e;
    SceneRenderer renderer{picture_table()};
    CellBuffer out{CellSize{80, 24}};
    std::optional<Controls> controls;

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(ExpertScenes, TheDifficultyIsStoredRestoredAndPlayedAgainst) {
    start();
    Navigation::VaiAOpzioni();
    frame();
    EXPECT_TRUE(shows("Opponent")) << screen();
    EXPECT_TRUE(shows("◀ Normal ▶")) << screen();
    EXPECT_FALSE(engine::settings().has_key(std::string(Pig::chiave_difficolta)))
        << "nothing stored until the player chooses";
    focus_difficulty();
    controls->right();
    frame();
    EXPECT_EQ(engine::settings().get_int(std::string(Pig::chiave_difficolta)), 1);
    EXPECT_TRUE(shows("◀ Expert ▶")) << screen();

    // Out and back in: the choice is read back from the store.
    controls->back();
    frame();
    ASSERT_EQ(e.scene_index(), scena::prima);
    Navigation::VaiAOpzioni();
    frame();
    EXPECT_EQ(difficulty().value(), 1);
    EXPECT_TRUE(shows("◀ Expert ▶")) << screen();

    Navigation::mono();
    frames(2);
    ASSERT_EQ(e.scene_index(), scena::mono);
    auto* gm = GiocatoreMain::questo.get();
    ASSERT_NE(gm, nullptr);
    EXPECT_NE(dynamic_cast<Pig::Expert*>(gm->avversario()), nullptr);

    // And back to normal for the next run.
    controls->back();
    frame();
    Navigation::VaiAOpzioni();
    frame();
    focus_difficulty();
    controls->left();
    frame();
    EXPECT_EQ(engine::settings().get_int(std::string(Pig::chiave_difficolta), -1), 0);
    EXPECT_EQ(Pig::difficolta_salvata(), Pig::Difficolta::normale);
}

TEST_F(ExpertScenes, TheDifficultyOptionFollowsTheLanguage) {
    start();
    Navigation::VaiAOpzioni();
    frame();
    auto* lingua = e.find("ddw_lingua")->get<engine::Dropdown>();
    lingua->set_value(3);  // ITALIANO ENGLISH DEUTSCH: the fourth is FRANÇAIS
    ASSERT_EQ(*lingua->selected(), "FRANÇAIS");
    frame();
    EXPECT_TRUE(shows("Adversaire")) << screen();
    EXPECT_EQ(difficulty().options, (std::vector<std::string>{"Normal", "Expert"}));
    difficulty().set_value(1);
    lingua->set_value(0);
    frame();
    EXPECT_TRUE(shows("Avversario")) << screen();
    EXPECT_TRUE(shows("◀ Esperto ▶")) << "the choice is kept across the change\n" << screen();
}

TEST_F(ExpertScenes, TheHintReadsWholeInEveryLanguageAtEightyByTwentyFour) {
    // The first mover's chance in optimal play, 0.5306, as each language writes it.
    const struct {
        const char* lingua;
        const char* hint;
        const char* button;
    } rows[] = {
        {"ENGLISH", "Hint: roll · chance of winning with best play 53.1%", "Hint (?)"},
        {"ITALIANO", "Consiglio: tira · probabilità di vincere giocando al meglio 53,1%",
         "Consiglio (?)"},
        {"FRENCH", "Conseil : lancer · chance de gagner en jouant au mieux 53,1 %", "Conseil (?)"},
        {"GERMAN", "Tipp: würfeln · Gewinnchance bei bestem Spiel 53,1 %", "Tipp (?)"},
        {"SPANISH", "Consejo: tirar · probabilidad de ganar con juego óptimo 53,1 %",
         "Consejo (?)"},
        {"PORTUGUESE", "Dica: lançar · chance de vencer com jogo ótimo 53,1%", "Dica (?)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lingua);
        e.clear();
        reset(r.lingua);
        start();
        Navigation::mono();
        frame();
        ASSERT_EQ(e.scene_index(), scena::mono);
        // The scene is built; its controller starts the match in the next frame, with the
        // local player first.
        auto* gm = e.find("Partita")->get<GiocatoreMain>();
        ASSERT_NE(gm, nullptr);
        gm->prepara_partita = [](Pig::PartitaPig& p) {
            p.set_draw_override({.die = [] { return std::uint8_t{3}; },
                                 .first_seat = [](std::uint8_t) { return std::uint8_t{0}; }});
        };
        ASSERT_TRUE(until_on_move()) << screen();
        EXPECT_TRUE(shows(r.button)) << screen();
        EXPECT_FALSE(shows(r.hint));
        controls->character(U'?');
        frames(2);
        EXPECT_TRUE(shows(r.hint)) << screen();
    }
}

}  // namespace
}  // namespace pig::frontends
