// The side panel: first placement, slides on game time, taps that reverse a slide.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/widgets.hpp"
#include "fixture.hpp"
#include "ui/sparisci_finestra.hpp"

using namespace pig::engine;
using ui_test::WindowsFixture;

namespace {

constexpr Color kVelo{10, 20, 30, 255};
// 400 wide on a 1920 high screen: closed at 400 / -800 * 1920.
constexpr float kChiusa = -960;

class SidePanel : public WindowsFixture {
  protected:
    // The fields are filled in before the single frame at the end, because that frame is the one
    // that puts the panel at its closed position.
    SidePanel() {
        auto& o = engine.create_object("Lato");
        o.rect().size_delta = {400, 800};
        o.rect().anchored_position = {0, 123};
        velo = &o.add_child("Velo").add<Image>();
        p = &o.add<SparisciFinestra>();
        // A frame is 1/64 s of game time, so 1280 units a second give 1280 / 64 = 20.
        p->velocita_x = 1280;  // 20 a frame
        p->pos_chiusa_x = kChiusa;
        p->colore_default_freccia = kVelo;
        p->velo_freccia = velo;
        frames(1);
    }
    float x() const { return p->game_object().rect().anchored_position.x; }
    bool ferma() const { return !p->in_apertura && !p->in_chiusura; }

    Image* velo = nullptr;
    SparisciFinestra* p = nullptr;
};

TEST_F(SidePanel, StartsClosedAndOneTapSlidesItOpen) {
    EXPECT_EQ(x(), kChiusa);
    EXPECT_EQ(velo->color, kVelo);
    EXPECT_FALSE(p->aperta);
    frames(30);
    EXPECT_EQ(x(), kChiusa) << "it waits for the first tap";

    p->click();
    // The veil already has its default colour, so it is painted red first; otherwise the check
    // after the slide would pass without a repaint.
    velo->color = Color::red();  // the arrow lit while it slides
    // From -960 to 0 in steps of 20 is 960 / 20 = 48 frames.
    EXPECT_EQ(frames_until([&] { return p->aperta && ferma(); }, 500), 48);
    EXPECT_EQ(x(), 0);
    EXPECT_EQ(velo->color, kVelo) << "arriving open repaints the veil";
    EXPECT_EQ(p->game_object().rect().anchored_position.y, 123) << "only x moves";
}

TEST_F(SidePanel, TwoTapsInQuickSuccessionSlideBackToTheStart) {
    // A gap of 10 carries the panel from -960 to -760, and the way back takes 10 frames too. With
    // a gap of 0 it has not moved, yet one frame is still needed to notice the arrival and end the
    // slide, hence the maximum with 1.
    for (int gap : {0, 1, 10, 30}) {
        SCOPED_TRACE(gap);
        // Every round starts from the closed position, whatever the previous gap left behind.
        p->chiudi();
        p->click();
        frames(gap);
        EXPECT_EQ(x(), kChiusa + 20.f * static_cast<float>(gap));
        p->click();
        EXPECT_TRUE(p->in_chiusura);
        EXPECT_EQ(frames_until([&] { return ferma(); }, 500), std::max(gap, 1));
        EXPECT_EQ(x(), kChiusa);
        EXPECT_FALSE(p->aperta);
    }
}

TEST_F(SidePanel, TheSlideStandsStillWhileTheGameTimeIsStopped) {
    engine.clock().set_time_scale(0);
    p->click();
    frames(50);
    EXPECT_EQ(x(), kChiusa);
    engine.clock().set_time_scale(1);
    // The 50 stopped frames are not made up for later: only these 10 count, 10 * 20 = 200.
    frames(10);
    EXPECT_EQ(x(), kChiusa + 200);
}

TEST_F(SidePanel, OpenAndCloseAtOnceAndTheNextTapGoesTheOtherWay) {
    p->apri();
    EXPECT_EQ(x(), 0);
    EXPECT_TRUE(p->aperta);
    p->click();
    frames(1);
    EXPECT_EQ(x(), -20) << "a tap on the open panel closes it";
    p->chiudi();
    EXPECT_EQ(x(), kChiusa);
    EXPECT_TRUE(ferma());
    p->click();
    frames(1);
    EXPECT_EQ(x(), kChiusa + 20);
}

}  // namespace
