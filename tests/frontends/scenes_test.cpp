// The app's scenes as the terminal shows them: start, menu, options and the match, driven the
// way the terminal drives them (renderer targets, controls) on a headless engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "app/class_state.hpp"
#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "frontends/controls.hpp"
#include "frontends/renderer.hpp"
#include "frontends/terminal_config.hpp"
#include "log/log.hpp"
#include "match_screen/giocatore_main.hpp"
#include "rules/partita_pig.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "services/admob_ads.hpp"
#include "services/ads_sdk.hpp"
#include "services/main_ads.hpp"
#include "test_seed.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/lingue.hpp"
#include "texts/musica_casuale.hpp"
#include "texts/nome_utente.hpp"
#include "texts/opzioni.hpp"

namespace pig::frontends {
namespace {

using app::Navigation;
namespace scena = app::scena;
constexpr float kFrame = 1.0f / 60;

void reset_class_state() {
    app::reset_class_state();
    engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
    // Fixed generators, so that what a test does not seed itself replays too.
    Pig::PartitaPig::seed(1);
    MusicaCasuale::seed(1);
}

// Sets the locale variables for one test and puts them back afterwards.
class Locale {
  public:
    explicit Locale(const char* lang) {
        for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(v);
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
        setenv("LANG", lang, 1);
    }
    ~Locale() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class ScenesTest : public testing::Test {
  protected:
    ScenesTest() {
        engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        reset_class_state();
        app::register_scenes(e);
        const auto config = TerminalConfig::load();
        controls.emplace(e, config.bindings, [] { Navigation::back(); });
        renderer.set_windows(config.windows);
    }
    ~ScenesTest() override {
        e.clear();
        reset_class_state();
    }

    void start() {
        // An age given on an earlier start: the age screen is asked for once only.
        if (!engine::settings().has_key("age")) engine::settings().set_int("age", 30);
        e.load_scene_now(scena::avvio);
        frame();  // scene 0 requests the first screen in its first frame
    }
    void frame() {
        e.step(kFrame);
        renderer.draw(e, out);
        controls->set_targets(renderer.targets(), out.size(), renderer.top_window());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    std::string screen() const { return out.text(); }
    bool shows(const std::string& s) const { return screen().find(s) != std::string::npos; }
    std::string text_of(const char* object) const {
        auto* o = e.find(object);
        auto* l = o ? o->get<engine::Label>() : nullptr;
        return l ? l->text : std::string("<no label>");
    }
    std::string stored(const char* key) const { return engine::settings().get_string(key); }
    // One frame of a player who, every sixth frame, taps the banner of the turn away, or rolls
    // three times and holds; `presses` counts the rolls and holds.
    void play_like_a_person(int i, const std::string& banner, int& presses) {
        auto* roll = e.find("Tira")->get<engine::Button>();
        if (i % 6 == 0) {
            if (shows(banner)) {
                controls->tap();
            } else if (roll->interactable) {
                (presses++ % 4 == 3) ? controls->hold() : controls->roll();
            }
        }
        frame();
    }
    // The menu's first entry, the offline match, on the dice of a fixed seed; returns the seed.
    std::uint64_t start_offline_match() {
        const std::uint64_t seed = pig::test::test_seed(8088);
        Pig::PartitaPig::seed(seed);
        start();
        controls->enter();
        frame();
        return seed;
    }

    Locale locale{"C.UTF-8"};
    engine::Engine e;
    SceneRenderer renderer{picture_table()};
    CellBuffer out{CellSize{80, 24}};
    std::optional<Controls> controls;
};

TEST_F(ScenesTest, StartRestoresTheOptionsAndOpensTheMenuWithTheMatchPreselected) {
    start();
    EXPECT_EQ(e.scene_index(), scena::prima);
    EXPECT_EQ(stored("lingua"), "ENGLISH");
    EXPECT_EQ(stored("numero_lingue"), "7");
    EXPECT_EQ(stored("sfondo"), "rovere-naturale");
    EXPECT_TRUE(shows("Single player")) << screen();
    EXPECT_TRUE(shows("Options"));
    EXPECT_TRUE(shows("Quit"));
    ASSERT_NE(VariabiliGlobali::questo.get(), nullptr);
    EXPECT_EQ(&VariabiliGlobali::questo->game_object(), e.find("VariabiliGlobali"));
    EXPECT_NE(VariabiliGlobali::questo->elencoGlobale.get(), nullptr);
    // The first entry has the focus: Enter opens the single-player match.
    ASSERT_NE(e.focus(), nullptr);
    EXPECT_EQ(&e.focus()->game_object(), e.find("GiocoSingolo"));
    controls->enter();
    frame();
    EXPECT_EQ(e.scene_index(), scena::mono);
    EXPECT_NE(e.find("Partita")->get<GiocatoreMain>(), nullptr);
    EXPECT_NE(VariabiliGlobali::questo.get(), nullptr);
    EXPECT_EQ(&VariabiliGlobali::questo->game_object(), e.find("VariabiliGlobali"));
}

// A run leaves class-wide state in every layer; one reset takes the client back to a fresh run,
// also while the run's objects still live.
TEST_F(ScenesTest, ResetClassStateLeavesNothingOfTheRunBehind) {
    start();
    Navigation::mono();
    frames(2);  // the switch, then the match screen's first frame
    ASSERT_EQ(e.scene_index(), scena::mono);
    Navigation::quit();
    texts::UserNameSource::install([] { return std::string("Anna"); });
    engine::Device::set_screen_height(600);
    LeggiTesti::subscribe([] {});
    ASSERT_TRUE(VariabiliGlobali::questo && VariabiliGlobaliBase::questoBase);
    ASSERT_TRUE(Opzioni::questo && OpzioniBase::questoBase && GiocatoreMain::questo);
    ASSERT_TRUE(services::MainAds::questo && services::MainAds::selezionata &&
                services::AdmobAds::questo_iads);
    ASSERT_TRUE(OpzioniBase::lingua_attiva());

    app::reset_class_state();
    EXPECT_FALSE(VariabiliGlobali::questo);
    EXPECT_FALSE(VariabiliGlobaliBase::questoBase);
    EXPECT_FALSE(Opzioni::questo);
    EXPECT_FALSE(OpzioniBase::questoBase);
    EXPECT_FALSE(OpzioniBase::lingua_attiva()) << "no last language either";
    EXPECT_EQ(LeggiTesti::cambia_testi().size(), 1u) << "only the no-op handler";
    EXPECT_EQ(texts::UserNameSource::read(), "");
    EXPECT_FALSE(GiocatoreMain::questo);
    EXPECT_FALSE(services::MainAds::questo);
    EXPECT_FALSE(services::MainAds::selezionata);
    EXPECT_FALSE(services::AdmobAds::questo_iads);
    EXPECT_FALSE(services::sdk::MobileAds::initialized());
    EXPECT_FALSE(Navigation::quit_requested());
    EXPECT_EQ(engine::Device::screen_height(), 1920);
}

TEST_F(ScenesTest, MenuOptionsBackAndQuit) {
    start();
    controls->next();  // Options
    controls->enter();
    frame();
    EXPECT_EQ(e.scene_index(), scena::opzioni);
    EXPECT_TRUE(shows("Bell on your turn")) << screen();
    controls->back();  // q on the options: the menu
    frame();
    EXPECT_EQ(e.scene_index(), scena::prima);
    EXPECT_FALSE(Navigation::quit_requested());

    e.find("Opzioni")->get<engine::Button>()->click();
    frame();
    ASSERT_EQ(e.scene_index(), scena::opzioni);
    e.find("Indietro")->get<engine::Button>()->click();
    frame();
    EXPECT_EQ(e.scene_index(), scena::prima);

    e.find("GiocoSingolo")->get<engine::Button>()->click();
    frame();
    ASSERT_EQ(e.scene_index(), scena::mono);
    controls->back();  // q on the match: asks, and Yes goes to the menu
    frame();
    controls->enter();
    frame();
    EXPECT_EQ(e.scene_index(), scena::prima);

    e.find("Esci")->get<engine::Button>()->click();  // asks first
    frame();
    EXPECT_FALSE(Navigation::quit_requested());
    controls->enter();
    EXPECT_TRUE(Navigation::quit_requested());
    Navigation::reset();
    frame();
    controls->back();  // q on the menu quits at once, as its key hint says
    EXPECT_TRUE(Navigation::quit_requested());
}

// Nothing is lost without asking: leaving a match and quitting show the question in the player's
// language; Yes does it, No, Escape and q keep everything as it was.
TEST_F(ScenesTest, LeavingAMatchOrQuittingAsksFirst) {
    enum class Ask { back_in_match, up_then_enter_in_menu };
    enum class Answer { yes, no, escape, q };
    struct Case {
        const char* language;
        Ask ask;
        Answer answer;
    };
    const Case cases[] = {
        {"ENGLISH", Ask::back_in_match, Answer::yes},
        {"GERMAN", Ask::back_in_match, Answer::no},
        {"ITALIANO", Ask::back_in_match, Answer::escape},
        {"FRENCH", Ask::back_in_match, Answer::q},
        {"SPANISH", Ask::up_then_enter_in_menu, Answer::yes},
        {"PORTUGUESE", Ask::up_then_enter_in_menu, Answer::no},
        {"ENGLISH", Ask::up_then_enter_in_menu, Answer::escape},
        {"GERMAN", Ask::up_then_enter_in_menu, Answer::q},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " case " + std::to_string(&c - cases));
        e.clear();
        reset_class_state();
        engine::settings().set_string("lingua", c.language);
        engine::settings().set_string("numero_lingue", "7");
        start();
        const bool match = c.ask == Ask::back_in_match;
        if (match) {
            controls->enter();
            frames(2);
            ASSERT_EQ(e.scene_index(), scena::mono);
            controls->back();
        } else {
            // Up from the first entry wraps to Quit, and Enter presses it.
            controls->previous();
            ASSERT_EQ(&e.focus()->game_object(), e.find("Esci"));
            controls->enter();
        }
        frame();
        const int scene = e.scene_index();
        EXPECT_EQ(scene, match ? scena::mono : scena::prima) << screen();
        EXPECT_FALSE(Navigation::quit_requested());
        const std::string question = LeggiTesti::leggiRiga(match ? texts::lines::question_abandon
                                                                 : texts::lines::question_quit);
        EXPECT_TRUE(shows(question)) << screen();
        EXPECT_TRUE(shows(LeggiTesti::leggiRiga(texts::lines::multi_yes)));
        EXPECT_TRUE(shows(LeggiTesti::leggiRiga(texts::lines::multi_no)));
        // The question has the keys, its Yes first.
        ASSERT_NE(e.focus(), nullptr);
        EXPECT_EQ(&e.focus()->game_object(), find_object(e, "Conferma/Si"));

        switch (c.answer) {
            case Answer::yes:
                controls->enter();  // Yes has the focus
                break;
            case Answer::no:
                controls->next();
                ASSERT_EQ(&e.focus()->game_object(), find_object(e, "Conferma/No"));
                controls->enter();
                break;
            case Answer::escape:
                controls->escape();
                break;
            case Answer::q:
                controls->back();
                break;
        }
        frames(2);
        const bool done = c.answer == Answer::yes;
        if (match) {
            EXPECT_EQ(e.scene_index(), done ? scena::prima : scena::mono);
        } else {
            EXPECT_EQ(Navigation::quit_requested(), done);
            EXPECT_EQ(e.scene_index(), scena::prima);
        }
        if (!done) {
            EXPECT_FALSE(shows(question)) << "the question went\n" << screen();
            EXPECT_FALSE(e.find("Conferma")->active_self());
        }
    }
}

TEST_F(ScenesTest, ChoosingALanguageStoresItAndEveryTextFollows) {
    start();
    Navigation::VaiAOpzioni();
    frame();
    auto* lingua = e.find("ddw_lingua")->get<engine::Dropdown>();
    ASSERT_NE(lingua, nullptr);
    EXPECT_EQ(*lingua->selected(), "ENGLISH");
    EXPECT_EQ(e.focus(), lingua);
    // Two steps to the right of ENGLISH: FRANÇAIS.
    controls->right();
    controls->right();
    frame();
    EXPECT_EQ(stored("lingua"), "FRENCH");
    EXPECT_EQ(text_of("EtichettaLingua"),
              LeggiTesti::leggiRiga(texts::lines::terminal_option_language));
    EXPECT_TRUE(shows("Langue")) << screen();
    EXPECT_TRUE(shows("◀ FRANÇAIS ▶"));
    controls->back();
    frame();
    EXPECT_TRUE(shows(LeggiTesti::leggiRiga(texts::lines::terminal_menu_single_player)))
        << screen();
    EXPECT_EQ(LeggiTesti::lingua_corrente(), "FRENCH");
}

TEST_F(ScenesTest, BackgroundWatermarkMusicAndBellAreStored) {
    start();
    Navigation::VaiAOpzioni();
    frame();
    auto* sfondo = e.find("ddw_sfondo")->get<engine::Dropdown>();
    ASSERT_GE(sfondo->options.size(), 2u);
    const int other = sfondo->value() == 0 ? 1 : 0;
    sfondo->set_value(other);
    frame();
    EXPECT_EQ(stored("sfondo"), sfondo->options[static_cast<std::size_t>(other)]);
    EXPECT_EQ(e.find("Anteprima")->get<engine::Image>()->sprite,
              "Sfondi/" + sfondo->options[static_cast<std::size_t>(other)]);

    e.find("tg_filigrana")->get<engine::Toggle>()->click();
    frame();
    EXPECT_EQ(stored("scritta"), "False");
    EXPECT_FALSE(e.find("Scritta")->active_self());

    EXPECT_EQ(text_of("Musica"), "Off");
    e.find("Musica")->get<engine::Button>()->click();
    frame();
    EXPECT_EQ(engine::settings().get_int("Musica"), 1);
    EXPECT_EQ(text_of("Musica"), "On");

    EXPECT_FALSE(app::bell_on_turn());
    e.find("tg_campanello")->get<engine::Toggle>()->click();
    frame();
    EXPECT_TRUE(app::bell_on_turn());
    EXPECT_EQ(engine::settings().get_int(app::kBellSetting), 1);

    // Everything is shown as stored when the options open again.
    Navigation::vaiAPrima();
    frame();
    Navigation::VaiAOpzioni();
    frame();
    EXPECT_TRUE(e.find("tg_campanello")->get<engine::Toggle>()->is_on());
    EXPECT_FALSE(e.find("tg_filigrana")->get<engine::Toggle>()->is_on());
    EXPECT_EQ(e.find("ddw_sfondo")->get<engine::Dropdown>()->value(), other);
    EXPECT_EQ(text_of("Musica"), "On");
}

// The options' rows change with the arrows as their key hint says: the switches flip, the
// music's button turns music on and off, in either direction.
TEST_F(ScenesTest, LeftAndRightChangeTheSwitchAndMusicRows) {
    start();
    Navigation::VaiAOpzioni();
    frame();
    ASSERT_TRUE(shows(LeggiTesti::leggiRiga(texts::lines::terminal_options_keys)));
    struct Row {
        const char* object;
        std::function<bool()> value;
    };
    const Row rows[] = {
        {"tg_filigrana", [this] { return stored("scritta") == "True"; }},
        {"Musica", [] { return engine::settings().get_int("Musica") == 1; }},
        {"tg_campanello", [] { return app::bell_on_turn(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        engine::GameObject* o = e.find(row.object);
        ASSERT_NE(o, nullptr);
        engine::Behaviour* widget = o->get<engine::Toggle>();
        if (!widget) widget = o->get<engine::Button>();
        e.set_focus(widget);
        frame();
        const bool before = row.value();
        controls->right();
        frame();
        EXPECT_NE(row.value(), before) << "right changes it";
        controls->right();
        frame();
        EXPECT_EQ(row.value(), before) << "and right again changes it back";
        controls->left();
        frame();
        EXPECT_NE(row.value(), before) << "left changes it too";
        EXPECT_EQ(e.focus(), widget) << "the focus stays on the row";
        controls->left();
        frame();
    }
}

// Each background is shown by its name in the player's language; what is stored stays the name
// of its file.
TEST_F(ScenesTest, BackgroundsAreShownByTheirNamesInThePlayersLanguage) {
    struct Case {
        const char* language;
        const char* shown;
    };
    const Case cases[] = {
        {"ENGLISH", "Natural oak"},   {"ITALIANO", "Rovere naturale"},
        {"FRENCH", "Chêne naturel"},  {"GERMAN", "Eiche natur"},
        {"SPANISH", "Roble natural"}, {"PORTUGUESE", "Carvalho natural"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        e.clear();
        reset_class_state();
        engine::settings().set_string("lingua", c.language);
        engine::settings().set_string("numero_lingue", "7");
        start();
        Navigation::VaiAOpzioni();
        frame();
        auto* sfondo = e.find("ddw_sfondo")->get<engine::Dropdown>();
        ASSERT_EQ(*sfondo->selected(), "rovere-naturale");
        EXPECT_TRUE(shows(std::string("◀ ") + c.shown + " ▶")) << screen();
        EXPECT_FALSE(shows("rovere-naturale"));
        // Every background has a name of its own in this language.
        ASSERT_EQ(sfondo->captions.size(), sfondo->options.size());
        for (std::size_t i = 0; i < sfondo->options.size(); ++i)
            EXPECT_NE(sfondo->captions[i], sfondo->options[i]) << sfondo->options[i];
        e.set_focus(sfondo);
        controls->right();
        frame();
        const std::string chosen = *sfondo->selected();
        EXPECT_EQ(stored("sfondo"), chosen) << "the file's name is stored";
        EXPECT_TRUE(
            shows("◀ " + sfondo->captions[static_cast<std::size_t>(sfondo->value())] + " ▶"))
            << screen();
    }
}

// The terminal plays no sound: the music row says so, in every language.
TEST_F(ScenesTest, TheMusicRowSaysSoOnlyWhereNoSoundIsPlayed) {
    for (const auto& language : texts::languages) {
        SCOPED_TRACE(language.name);
        e.clear();
        reset_class_state();
        engine::settings().set_string("lingua", std::string(language.name));
        engine::settings().set_string("numero_lingue", "7");
        start();
        Navigation::VaiAOpzioni();
        frame();
        const std::string note = LeggiTesti::leggiRiga(texts::lines::terminal_no_sound);
        EXPECT_FALSE(note.empty());
        EXPECT_TRUE(shows(note)) << screen();
    }
    // A frontend that plays the sounds has nothing to excuse.
    e.clear();
    reset_class_state();
    e.set_sound_sink([](const engine::AudioSource&, engine::SoundEvent) {});
    start();
    Navigation::VaiAOpzioni();
    frame();
    EXPECT_EQ(e.scene_index(), scena::opzioni);
    EXPECT_EQ(e.find("SenzaSuono"), nullptr);
    EXPECT_FALSE(shows(LeggiTesti::leggiRiga(texts::lines::terminal_no_sound))) << screen();
    e.set_sound_sink({});
}

// A partial assets folder: the menu names what is missing, texts missing in the player's
// language come in English, and the keys the hints name still work without the terminal's
// key table.
TEST_F(ScenesTest, APartialAssetsFolderIsNamedOnTheMenuAndTheGameStillPlays) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pig_partial_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::copy(PIG_SOURCE_DIR "/assets", dir, fs::copy_options::recursive);
    fs::remove(dir / "Lingue/Terminale_GERMAN.txt");
    fs::remove(dir / "Terminale/terminale.json");
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
            engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        }
    } cleanup{dir};
    engine::Resources::set_root(dir);
    engine::settings().set_string("lingua", "GERMAN");
    engine::settings().set_string("numero_lingue", "7");
    const auto config = TerminalConfig::load();
    controls.emplace(e, config.bindings, [] { Navigation::back(); });
    renderer.set_windows(config.windows);

    start();
    frame();
    EXPECT_TRUE(shows("Single player")) << "the missing German texts come in English\n" << screen();
    EXPECT_TRUE(shows("Beenden") || shows("Quit"));
    EXPECT_TRUE(shows("Fehlende Ressource: Lingue/Terminale_GERMAN (+1)")) << screen();

    controls->enter();
    frames(2);
    ASSERT_EQ(e.scene_index(), scena::mono);
    EXPECT_TRUE(shows("r roll")) << screen();
    auto* roll = e.find("Tira")->get<engine::Button>();
    const std::string banner = LeggiTesti::leggiRiga(texts::lines::match_your_turn);
    bool rolled = false;
    for (int i = 0; i < 60 * 60 && !rolled; ++i) {
        if (shows(banner)) controls->tap();
        if (roll->interactable) {
            controls->roll();
            rolled = !roll->interactable;
        }
        frame();
    }
    EXPECT_TRUE(rolled) << "the r key presses Roll without the key table\n" << screen();
}

// Offline the computer waits while the player is asked whether to leave: nothing on the match
// screen moves until the answer, and after No the computer plays on.
TEST_F(ScenesTest, TheComputerWaitsWhileThePlayerIsAskedToLeave) {
    const std::uint64_t seed = start_offline_match();
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_EQ(e.scene_index(), scena::mono);
    const std::string banner = LeggiTesti::leggiRiga(texts::lines::match_your_turn);
    auto* roll = e.find("Tira")->get<engine::Button>();
    // The player holds at once, so the computer takes the turn.
    for (int i = 0; i < 60 * 60 && !shows("*Computer"); ++i) {
        if (i % 6 == 0) {
            if (shows(banner)) {
                controls->tap();
            } else if (roll->interactable) {
                controls->hold();
            }
        }
        frame();
    }
    ASSERT_TRUE(shows("*Computer")) << screen();

    controls->back();
    frames(2);
    const std::string question = LeggiTesti::leggiRiga(texts::lines::question_abandon);
    ASSERT_TRUE(shows(question)) << screen();
    const std::string asked = screen();
    frames(60 * 20);
    EXPECT_EQ(screen(), asked) << "the match moved on behind the question";

    controls->escape();
    frames(2);
    EXPECT_FALSE(shows(question));
    EXPECT_EQ(e.clock().time_scale(), 1.0f);
    const std::string after_no = screen();
    bool moved = false;
    for (int i = 0; i < 60 * 30 && !moved; ++i) {
        frame();
        moved = screen() != after_no;
    }
    EXPECT_TRUE(moved) << "the computer did not play on after No\n" << screen();
}

// A settings store that cannot be written, or that was put aside as damaged, is said on the
// first screen in the player's language.
TEST_F(ScenesTest, TheMenuSaysWhenSettingsCannotBeSavedOrStartedAfresh) {
    const struct {
        engine::SettingsTrouble trouble;
        texts::TextLine line;
    } cases[] = {
        {engine::SettingsTrouble::not_saved, texts::lines::settings_not_saved},
        {engine::SettingsTrouble::started_afresh, texts::lines::settings_started_afresh},
    };
    for (const auto& c : cases) {
        for (const auto& language : texts::languages) {
            SCOPED_TRACE(language.name);
            e.clear();
            reset_class_state();
            engine::settings().set_string("lingua", std::string(language.name));
            engine::settings().set_string("numero_lingue", "7");
            app::AvvisoRisorse::impostazioni = c.trouble;
            start();
            frame();
            const std::string line = LeggiTesti::leggiRiga(c.line);
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(text_of("AvvisoRisorse"), line);
            // The label wraps; its first words are on the screen.
            EXPECT_TRUE(shows(line.substr(0, line.find(' ', 12)))) << screen();
        }
    }
    e.clear();
    reset_class_state();
    start();
    frame();
    EXPECT_EQ(text_of("AvvisoRisorse"), "") << "nothing to say when the store opened well";
}

TEST_F(ScenesTest, FirstStartOnAGermanDeviceSpeaksGerman) {
    Locale german("de_DE.UTF-8");
    start();
    EXPECT_EQ(stored("lingua"), "GERMAN");
    EXPECT_EQ(stored("scritta"), "True");
    EXPECT_EQ(stored("sfondo"), "rovere-naturale");
    EXPECT_EQ(engine::settings().get_int("Musica"), 0);
    EXPECT_TRUE(shows("Einzelspieler")) << screen();
    EXPECT_TRUE(shows("Beenden"));
}

// Every text of the menu and the options fits the smallest terminal in every language.
TEST_F(ScenesTest, AllTextsFitEightyByTwentyFourInEveryLanguage) {
    for (const auto& language : texts::languages) {
        const std::string lang(language.name);
        reset_class_state();
        engine::settings().set_string("lingua", lang);
        engine::settings().set_string("numero_lingue", "7");
        for (int s : {scena::avvio, scena::opzioni}) {
            if (s == scena::avvio) {
                start();
            } else {
                Navigation::VaiAOpzioni();
                frame();
            }
            std::vector<const engine::GameObject*> stack;
            for (const auto& r : e.roots()) stack.push_back(r.get());
            while (!stack.empty()) {
                const auto* o = stack.back();
                stack.pop_back();
                for (const auto& c : o->children()) stack.push_back(c.get());
                const auto* l = o->get<engine::Label>();
                if (!l || !o->active_in_hierarchy() || l->text.empty()) continue;
                EXPECT_TRUE(shows(l->text))
                    << lang << ": " << o->name() << " \"" << l->text << "\" is cut\n"
                    << screen();
            }
        }
    }
}

TEST_F(ScenesTest, AWholeMatchPlayedWithTheTerminalsKeys) {
    const std::uint64_t seed = start_offline_match();
    ASSERT_EQ(e.scene_index(), scena::mono);

    const std::string won = LeggiTesti::leggiRiga(texts::lines::outcome_won);
    const std::string lost = LeggiTesti::leggiRiga(texts::lines::outcome_lost);
    const std::string banner = LeggiTesti::leggiRiga(texts::lines::match_your_turn);
    int presses = 0;
    // Like the tmux script: look at the screen, tap the banner away, roll three times, hold.
    for (int i = 0; i < 60 * 60 * 20 && !shows(won) && !shows(lost); ++i)
        play_like_a_person(i, banner, presses);
    ASSERT_TRUE(shows(won) || shows(lost)) << "seed " << seed << "\n" << screen();
    EXPECT_GT(presses, 0);
    frames(5);  // the board is up; the last-action line follows it in the list
    EXPECT_TRUE(shows(LeggiTesti::leggiRiga(texts::lines::match_result))) << screen();

    controls->tap();
    frames(30);
    if (e.find("AdvertPanel")) {
        controls->tap();
        frames(2);
    }
    // The new match's line stands for its first turn only, which the computer may end within
    // these three seconds: it must have been shown, not still be.
    const std::string restarted = LeggiTesti::leggiRiga(texts::lines::match_restarted);
    bool announced = false;
    for (int i = 0; i < 60 * 3; ++i) {
        frames(1);
        announced = announced || shows(restarted);
    }
    EXPECT_FALSE(shows(won) || shows(lost)) << screen();
    EXPECT_TRUE(announced) << "seed " << seed << "\n" << screen();
}

// What the match screen shows when a new match begins: the last-action line announces it during
// its first turn only, and the die starts from its first face, not from the last face of the
// match before.
TEST_F(ScenesTest, ASecondMatchStartsWithoutWhatTheFirstLeftOnTheLines) {
    const std::uint64_t seed = start_offline_match();
    ASSERT_EQ(e.scene_index(), scena::mono);

    const std::string won = LeggiTesti::leggiRiga(texts::lines::outcome_won);
    const std::string lost = LeggiTesti::leggiRiga(texts::lines::outcome_lost);
    const std::string banner = LeggiTesti::leggiRiga(texts::lines::match_your_turn);
    const std::string restarted = LeggiTesti::leggiRiga(texts::lines::match_restarted);
    const std::string you = "*" + LeggiTesti::leggiRiga(texts::lines::local_player_name);
    const std::string computer = "*" + LeggiTesti::leggiRiga(texts::lines::computer_name);
    auto* line = e.find("UltimaAzione")->get<engine::RichLabel>();
    auto* die = e.find("Dado")->get<engine::Image>();
    const std::string first_face = die->sprite;
    int presses = 0;
    const auto play = [&](int i) { play_like_a_person(i, banner, presses); };
    EXPECT_NE(line->text, restarted) << "the first match is not announced as a new one";
    for (int i = 0; i < 60 * 60 * 20 && !shows(won) && !shows(lost); ++i) play(i);
    ASSERT_TRUE(shows(won) || shows(lost)) << "seed " << seed << "\n" << screen();
    frames(5);
    const std::string last_face = die->sprite;
    ASSERT_NE(last_face, first_face) << "a match ends on a hold after a roll of 2 to 6";

    controls->tap();
    for (int i = 0; i < 60 * 5 && line->text != restarted; ++i) frame();
    if (e.find("AdvertPanel")) {
        controls->tap();
        frames(2);
    }
    EXPECT_EQ(die->sprite, first_face) << "the new match shows no face of the last one";
    EXPECT_EQ(line->text, restarted);
    EXPECT_TRUE(shows(restarted)) << screen();

    // The announcement stays while the first contestant plays, and goes with its turn.
    std::string first_mover;
    bool passed = false;
    for (int i = 0; i < 60 * 60 * 5 && !passed; ++i) {
        play(i);
        const std::string mover = shows(you) ? you : shows(computer) ? computer : std::string();
        if (first_mover.empty()) first_mover = mover;
        if (!mover.empty() && mover != first_mover) {
            passed = true;
        } else {
            ASSERT_EQ(line->text, restarted) << "frame " << i << "\n" << screen();
        }
    }
    ASSERT_TRUE(passed) << "seed " << seed << ": the first turn never ended\n" << screen();
    frames(2);  // the line follows the marker in the list
    EXPECT_EQ(line->text, "") << screen();
    for (int i = 0; i < 60 * 20 && !shows(won) && !shows(lost); ++i) {
        play(i);
        ASSERT_FALSE(shows(restarted)) << "frame " << i << "\n" << screen();
    }
}

}  // namespace
}  // namespace pig::frontends

namespace pig::frontends {
namespace {

// Whatever the player presses, in any scene, the game goes on: random commands and clicks for
// a bounded number of frames, with the seed printed.
TEST_F(ScenesTest, RandomKeysAndClicksNeverStopTheGame) {
    const std::uint64_t seed = pig::test::test_seed(51966);
    std::mt19937_64 rng(seed);
    Pig::PartitaPig::seed(seed);
    start();
    int scenes_seen = 0;
    int last_scene = -1;
    for (int i = 0; i < 60 * 90; ++i) {
        if (rng() % 4 == 0) {
            switch (rng() % 16) {
                case 0:
                    controls->roll();
                    break;
                case 1:
                    controls->hold();
                    break;
                case 2:
                    controls->tap();
                    break;
                case 3:
                    controls->enter();
                    break;
                case 4:
                    controls->next();
                    break;
                case 5:
                    controls->previous();
                    break;
                case 6:
                    controls->left();
                    break;
                case 7:
                    controls->right();
                    break;
                case 8:
                    controls->escape();
                    break;
                case 9:
                    controls->backspace();
                    break;
                case 10:
                    controls->character(static_cast<char32_t>(U'a' + rng() % 26));
                    break;
                case 11:
                    controls->click(static_cast<int>(rng() % 90) - 5,
                                    static_cast<int>(rng() % 30) - 3);
                    break;
                case 12:
                    controls->home();
                    break;
                case 13:
                    controls->end();
                    break;
                case 14:
                    controls->delete_forward();
                    break;
                default:
                    // Back rarely, and never out of the app: the test goes on playing.
                    if (e.scene_index() != scena::prima) controls->back();
                    break;
            }
        }
        if (Navigation::quit_requested()) {
            Navigation::reset();
            Navigation::mono();
        }
        ASSERT_NO_THROW(frame()) << "seed " << seed << " frame " << i;
        if (e.scene_index() != last_scene) {
            last_scene = e.scene_index();
            ++scenes_seen;
        }
    }
    EXPECT_GE(scenes_seen, 2) << "seed " << seed;
    // Without a server the online screens wait for one; every screen is still a screen.
    const int at = e.scene_index();
    EXPECT_TRUE(at == scena::prima || at == scena::mono || at == scena::opzioni ||
                at == scena::accesso || at == scena::multi || at == scena::lista_amici ||
                at == scena::partita || at == scena::condividi)
        << "seed " << seed << " scene " << at;
}

}  // namespace
}  // namespace pig::frontends
