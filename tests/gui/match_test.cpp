// A whole offline match played with the mouse only: clicks pushed at the pixel centres of the
// turn's banner and the roll and hold buttons, until the result board, then on into the next
// match. Bounded by frames, not by time.
#include <gtest/gtest.h>

#include <string>

#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "engine/settings.hpp"
#include "engine/widgets.hpp"
#include "gui_fixture.hpp"
#include "rules/partita_pig.hpp"
#include "test_seed.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

namespace pig::gui::test {
namespace {

class MatchTest : public GuiTest {
  protected:
    // Clicks what a player would: the advert away, the banner away, else roll three times and
    // hold. False when there was nothing to click.
    bool click_like_a_person(int& presses) {
        if (shown("AdvertPanel") || shown("TuoTurno") || shown("Cartellone")) {
            const char* what = shown("AdvertPanel") ? "AdvertPanel"
                               : shown("TuoTurno")  ? "TuoTurno"
                                                    : "Cartellone";
            if (const PictureRecord* p = picture_of(what)) {
                click(p->box.x + p->box.w / 2, p->box.y + p->box.h / 2);
                return true;
            }
            const SDL_Rect c = renderer().viewport().canvas_pixels();
            click(c.x + c.w / 2, c.y + c.h / 2);
            return true;
        }
        auto* roll = e.find("Tira")->get<engine::Button>();
        if (!roll->interactable) return false;
        return click_object(presses++ % 4 == 3 ? "Tieni" : "Tira");
    }
};

TEST_F(MatchTest, AWholeMatchWithTheMouseThenTheNext) {
    const std::uint64_t seed = pig::test::test_seed(8088);
    // With the bell on, each showing of the turn's banner rings it once.
    int bells = 0;
    open(800, 480, [&bells](GuiOptions& o) {
        o.speed = 4;
        o.on_bell = [&bells] { ++bells; };
    });
    start();
    engine::settings().set_int(app::kBellSetting, 1);
    Pig::PartitaPig::seed(seed);
    app::Navigation::mono();
    frames(3);
    ASSERT_EQ(e.scene_index(), app::scena::mono);

    int presses = 0;
    constexpr int kFrames = 30 * 60 * 20;  // twenty minutes of frames at 30 a second
    int i = 0;
    int banners = 0;
    bool banner_up = false;
    for (; i < kFrames && !shown("Cartellone"); ++i) {
        if (i % 3 == 0) click_like_a_person(presses);
        ASSERT_TRUE(frame()) << "seed " << seed << " frame " << i;
        if (shown("TuoTurno") && !banner_up) ++banners;
        banner_up = shown("TuoTurno");
    }
    ASSERT_TRUE(shown("Cartellone")) << "seed " << seed << ": no result after " << i << " frames";
    EXPECT_GT(presses, 0);
    EXPECT_GT(banners, 0);
    EXPECT_EQ(bells, banners) << "the bell rings once for each turn's banner";
    frames(5);
    const std::string won = LeggiTesti::leggiRiga(texts::lines::outcome_won);
    const std::string lost = LeggiTesti::leggiRiga(texts::lines::outcome_lost);
    const TextRecord* result = text_of("Risultato");
    ASSERT_NE(result, nullptr) << "the board's outcome is drawn";
    EXPECT_TRUE(result->text.find(won) != std::string::npos ||
                result->text.find(lost) != std::string::npos)
        << result->text;
    EXPECT_TRUE(result->fits);
    save("match-result");

    // A click on the board starts the next match; an advert may come between.
    const std::string restarted = LeggiTesti::leggiRiga(texts::lines::match_restarted);
    auto* line = e.find("UltimaAzione")->get<engine::RichLabel>();
    for (int k = 0; k < 30 * 60 && line->text != restarted; ++k) {
        if (k % 3 == 0 && (shown("Cartellone") || shown("AdvertPanel")))
            click_like_a_person(presses);
        ASSERT_TRUE(frame());
    }
    EXPECT_EQ(line->text, restarted) << "seed " << seed;
    EXPECT_FALSE(shown("Cartellone"));
    const TextRecord* drawn = text_of("UltimaAzione");
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->text, restarted) << "the new match is announced on the screen";
    save("match-next");
}

}  // namespace
}  // namespace pig::gui::test
