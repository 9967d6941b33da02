// The age screen in the start flow and the sharing screen, as scenes of the app on a headless
// engine (keys injected into the focused widget, the share sheet a double).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/dati_online.hpp"
#include "app/class_state.hpp"
#include "app/navigazione.hpp"
#include "app/scena_eta.hpp"
#include "app/scene.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "log/log.hpp"
#include "services/share_sheet.hpp"
#include "texts/leggi_testi.hpp"
#include "ui/eta_e_adv.hpp"

using namespace pig;
using pig::app::scena::condividi;
using pig::app::scena::prima;

namespace {

// Runs the app's scenes on an engine built afresh for each test, with settings kept in memory and
// a share sheet that records texts instead of sending them. A test loads a scene, steps a few
// frames so that it settles, finds objects by name and acts on them with injected keys or clicks,
// then checks the scene index, the settings and the statics that hold the player's data. Those
// statics and the installed services are shared by the whole process, so the fixture resets them
// before and after each test.
constexpr float kFrame = 1.0f / 60;

class Sheet : public services::ShareSheet {
  public:
    explicit Sheet(std::vector<std::string>& log) : log_(log) {}
    bool supported() const override { return true; }
    void share(const std::string& testo, const std::string&) override { log_.push_back(testo); }

  private:
    std::vector<std::string>& log_;
};

class AppServices : public ::testing::Test {
  protected:
    AppServices() {
        engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
        log::log_quiet();
        clean();
        app::register_scenes(e);
        services::ShareSheet::install(std::make_unique<Sheet>(condivisi));
    }
    // The body runs before the members die, so the double, which refers to condivisi, is
    // uninstalled while that vector still exists.
    ~AppServices() override {
        e.clear();
        services::ShareSheet::install(nullptr);
        clean();
    }
    static void clean() {
        app::reset_class_state();
        engine::install_settings(std::make_unique<engine::MemorySettingsStore>());
    }
    void start() {
        e.load_scene_now(app::scena::avvio);
        frames(3);
    }
    void frames(int n) { e.run_frames(static_cast<std::uint64_t>(n), kFrame); }
    // Sends the text to whichever widget has the focus, then Enter. The cast to unsigned char
    // keeps a byte above 127 from turning into a huge code point by sign extension.
    void type(const std::string& s) {
        for (char c : s) e.input().inject_char(static_cast<unsigned char>(c));
        e.input().inject_key(engine::Key::Enter);
        frames(2);
    }
    // Gives null when no object has that name, so tests can check for absence as well as presence.
    template <class W>
    W* widget(const char* name) {
        auto* o = e.find(name);
        return o ? o->get<W>() : nullptr;
    }

    engine::Engine e;
    std::vector<std::string> condivisi;
};

TEST_F(AppServices, FirstStartAsksTheAgeOnceWithTheFieldFocused) {
    start();
    ASSERT_EQ(e.scene_index(), app::kScenaEta);
    auto* campo = widget<engine::InputField>("Campo");
    ASSERT_NE(campo, nullptr);
    EXPECT_EQ(e.focus(), campo);

    // The count belongs to the process and not to this engine, so the test compares it with its
    // earlier value.
    const int vibrazioni = engine::Device::vibrations();
    type("abc");
    EXPECT_EQ(e.scene_index(), app::kScenaEta) << "letters are refused";
    EXPECT_EQ(engine::Device::vibrations(), vibrazioni + 1);
    EXPECT_FALSE(engine::settings().has_key("age"));
    EXPECT_EQ(e.focus(), campo) << "the focus is back in the field";

    // Empties whatever the refused entry left behind, so that 30 is read alone.
    campo->text.clear();
    type("30");
    EXPECT_EQ(e.scene_index(), prima);
    EXPECT_EQ(engine::settings().find_int("age"), 30);
    EXPECT_EQ(ui::EtaEAdv::age, 30);

    // The next run goes straight to the first screen, with the stored age known.
    ui::EtaEAdv::age = 0;
    start();
    EXPECT_EQ(e.scene_index(), prima);
    // The static was zeroed before this start, so 30 can only have come from the settings.
    EXPECT_EQ(ui::EtaEAdv::age, 30);
}

TEST_F(AppServices, SharingScreenShowsTheLinkToASignedInPlayerOnly) {
    engine::settings().set_int("age", 30);
    struct Caso {
        std::uint64_t id;
        bool link;
    };
    // Id 42 stands for a signed-in player and id 0 for none. The signed-in case comes first and is
    // the only one that clicks a share button.
    for (Caso c : {Caso{42, true}, Caso{0, false}}) {
        SCOPED_TRACE(c.id);
        DatiOnline::id = c.id;
        DatiOnline::link_auth = 7;
        start();  // the options of the start scene give the language
        e.load_scene_now(condividi);
        frames(1);
        auto* link = widget<engine::Label>("Link");
        EXPECT_EQ(link != nullptr, c.link);
        EXPECT_EQ(e.find("SoloConAccount") != nullptr, !c.link);
        EXPECT_NE(e.find("Indietro"), nullptr);
        // Follows what the screen really holds rather than c.link, so a missing label fails the
        // check above without a null being followed here.
        if (link) {
            EXPECT_EQ(link->text, "https://pig.example.org/amico?id_friend=42&link_Auth=7");
            auto* primo = widget<engine::Button>("Condivisione0");
            ASSERT_NE(primo, nullptr);
            EXPECT_EQ(e.focus(), primo);
            widget<engine::Button>("Condivisione1")->click();
            ASSERT_EQ(condivisi.size(), 1u);
            EXPECT_EQ(condivisi[0], LeggiTesti::leggiRiga("Condividi", 1) + " " + link->text);
            EXPECT_TRUE(e.find("Esito")->active_self());
        } else {
            EXPECT_EQ(e.focus(), widget<engine::Button>("Indietro"));
        }
    }
}

TEST_F(AppServices, FirstScreenLeadsToSharingAndBack) {
    // With an age already stored, the start scene leads to the first screen instead of asking.
    engine::settings().set_int("age", 30);
    start();
    ASSERT_EQ(e.scene_index(), prima);
    auto* entry = widget<engine::Button>("Condividi");
    ASSERT_NE(entry, nullptr);
    entry->click();
    frames(1);
    EXPECT_EQ(e.scene_index(), condividi);
    widget<engine::Button>("Indietro")->click();
    frames(1);
    EXPECT_EQ(e.scene_index(), prima);
}

}  // namespace
