// The pictures on the screen: each die face with its pips, the spin frame while the die
// tumbles, the four table backgrounds as textures, and the terminal's look for a picture that is
// missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/navigazione.hpp"
#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "gui_fixture.hpp"
#include "match_screen/dice.hpp"
#include "temp_dir.hpp"

namespace pig::gui::test {
namespace {

namespace fs = std::filesystem;
using app::Navigation;

class PicturesTest : public GuiTest {
  protected:
    void open_match(int w = 800, int h = 480) {
        open(w, h);
        start();
        Navigation::mono();
        frames(3);
        ASSERT_EQ(e.scene_index(), app::scena::mono);
    }
    Dice& die() { return *e.find("Dado")->get<Dice>(); }
};

TEST_F(PicturesTest, EachFaceOfTheDieShowsItsPips) {
    open_match();
    for (int face = 1; face <= 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        die().mostra_faccia(face);
        frame();
        const PictureRecord* p = picture_of("Dado");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->sprite, "Dadi/" + std::to_string(face));
        const Shot s = shot();
        EXPECT_EQ(count_pips(s, p->box), face);
        // The picture itself, not the terminal's look of a face.
        ASSERT_FALSE(p->file.empty());
        const Surface png = load_png(p->file);
        ASSERT_TRUE(png);
        EXPECT_LT(mean_difference(s, p->box, *png), 20.0);
        save("die-face-" + std::to_string(face));
    }
}

TEST_F(PicturesTest, TheDieTumblesThroughSpinFramesAndEndsOnAFace) {
    open_match();
    // The turn's banner first: a tap takes it away; then the roll button rolls.
    for (int i = 0; i < 300 && !e.find("Tira")->get<engine::Button>()->interactable; ++i) {
        click(10, 470);
        frame();
    }
    ASSERT_TRUE(e.find("Tira")->get<engine::Button>()->interactable);
    ASSERT_TRUE(click_object("Tira"));
    // Small steps: a spin frame stays up for a few hundredths of a second after each face.
    int spin_frames = 0;
    bool looked = false;
    for (int i = 0; i < 60 * 30 && (spin_frames == 0 || !die().fine); ++i) {
        frame(1.0f / 120);
        const PictureRecord* p = picture_of("Dado");
        ASSERT_NE(p, nullptr);
        if (p->sprite.rfind("Dadi/Giro_", 0) != 0) continue;
        ++spin_frames;
        EXPECT_FALSE(die().fine) << "a spin frame only while the die rolls";
        if (looked) continue;
        looked = true;
        const Shot s = shot();
        const Surface spin = load_png(p->file);
        const std::string face_sprite = "Dadi/" + p->sprite.substr(10);
        const Surface face = load_png(assets_under_test() / (face_sprite + ".png"));
        ASSERT_TRUE(spin && face) << p->file;
        EXPECT_LT(mean_difference(s, p->box, *spin), mean_difference(s, p->box, *face))
            << "the spin frame is on the screen, not the face";
        save("die-spinning");
    }
    EXPECT_GT(spin_frames, 0);
    ASSERT_TRUE(die().fine) << "the roll ended";
    frame();
    const PictureRecord* p = picture_of("Dado");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sprite.rfind("Dadi/Giro_", 0), std::string::npos) << p->sprite;
    const int face = p->sprite.back() - '0';
    EXPECT_EQ(count_pips(shot(), p->box), face) << p->sprite;
}

// The table and the options' preview show the background chosen in the options as its picture:
// the screen's pixels follow the PNG's texture, not one flat colour.
TEST_F(PicturesTest, EveryBackgroundIsDrawnAsItsPicture) {
    open(800, 480);
    start();
    Navigation::VaiAOpzioni();
    frames(2);
    auto* sfondo = e.find("ddw_sfondo")->get<engine::Dropdown>();
    ASSERT_NE(sfondo, nullptr);
    ASSERT_EQ(sfondo->options.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        if (e.scene_index() != app::scena::opzioni) {
            Navigation::VaiAOpzioni();
            frames(2);
            sfondo = e.find("ddw_sfondo")->get<engine::Dropdown>();
        }
        const std::string name = sfondo->options[static_cast<std::size_t>(i)];
        SCOPED_TRACE(name);
        sfondo->set_value(i);
        frames(2);
        ASSERT_EQ(engine::settings().get_string("sfondo"), name);
        const PictureRecord* preview = picture_of("Anteprima");
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->sprite, "Sfondi/" + name);
        const Surface png = load_png(assets_under_test() / "Sfondi" / (name + ".png"));
        ASSERT_TRUE(png);
        EXPECT_LT(mean_difference(shot(), preview->box, *png, 3), 24.0) << "the preview";

        Navigation::mono();
        frames(3);
        ASSERT_EQ(e.scene_index(), app::scena::mono);
        const PictureRecord* table = picture_of("Tavolo");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->sprite, "Sfondi/" + name);
        EXPECT_EQ(table->file, (assets_under_test() / "Sfondi" / (name + ".png")).string());
        // A corner of the table with nothing on it: x 710..790, y 345..395 from the top left.
        const Viewport& v = renderer().viewport();
        const SDL_Rect bare = v.to_pixels(frontends::Box{710, 480 - 395, 790, 480 - 345});
        const Shot s = shot();
        // The part of the PNG under that corner, stretched as the table is over the canvas.
        const double png_spread =
            luminance_spread(*png, 710.0 / 800, 345.0 / 480, 790.0 / 800, 395.0 / 480);
        ASSERT_GT(png_spread, 2.0) << "the picture has a texture there";
        EXPECT_GT(luminance_spread(s, bare), png_spread / 3) << "not a flat fill";
        EXPECT_LT(mean_difference(s, table->box, *png, 2, &bare), 24.0)
            << "the table's pixels are the PNG's";
        save("background-" + name);
    }
}

// An assets folder without one face's picture: that face takes the terminal's look (a die
// drawn with pips), the others stay pictures, and nothing stops.
TEST_F(PicturesTest, AMissingFacePictureIsDrawnAsTheTerminalDoes) {
    pig::test::TempDir dir("pig-gui-missing");
    fs::copy(assets_under_test(), dir.path(), fs::copy_options::recursive);
    fs::remove(dir.path() / "Dadi/3.png");
    engine::Resources::set_root(dir.path());
    open_match();
    for (int face : {3, 4, 3}) {
        SCOPED_TRACE("face " + std::to_string(face));
        die().mostra_faccia(face);
        ASSERT_TRUE(frame());
        const PictureRecord* p = picture_of("Dado");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->file.empty(), face == 3) << p->file;
        EXPECT_EQ(count_pips(shot(), p->box), face);
    }
    save("die-face-3-terminal-look");
    app.reset();
    engine::Resources::set_root(assets_under_test());
}

}  // namespace
}  // namespace pig::gui::test
