// The die view: the roll action's timing, the spin, interruption, faulty faces; DadoTest.
#include <cmath>

#include "fixture.hpp"

namespace match_test {
namespace {

// Checks how the die shows a roll and a random spin by reading the sprite name of the scene's die
// image after each frame. A test calls online() first, so that no match rolls the die itself, then
// appends a roll to the shared action list, runs frames and compares the times of the sprite
// changes. The action queued behind the roll stamps went_on_at, which tells whether and when the
// list went on. The DadoTest cases need no scene: they check the angle arithmetic and the turning
// of a separate die object.
struct DiceFixture : SceneFixture {
    Dice& dice() const { return *gm->dado; }

    // Appends a roll as the controller does and one action after it that records when the
    // list went on.
    void roll(std::vector<std::int32_t> faces) {
        VariabiliGlobaliBase::questoBase->elencoGlobale
            ->crea_animazione<RotoloDado>(gm->game_object())
            .dati(&dice(), std::move(faces));
        VariabiliGlobaliBase::accoda<AzionePersonalizzata>().Set(
            [this] { went_on_at = e.clock().time(); });
    }

    // The sprite after each frame, with the game time.
    struct Sample {
        double t;
        std::string sprite;
    };
    std::vector<Sample> watch(float secs) {
        std::vector<Sample> out;
        // The fraction of a frame is dropped, so callers pass a little more time than the roll
        // needs: the three faces last 0.4 + 0.32 + 0.256 = 0.976 s and the tests watch 1.5 s.
        for (int i = 0; i < static_cast<int>(secs / kFrame); ++i) {
            frames(1);
            out.push_back({e.clock().time(), die_sprite()});
        }
        return out;
    }
    // When the sprite changed, and to what.
    static std::vector<Sample> changes(const std::vector<Sample>& s, std::string from) {
        std::vector<Sample> out;
        // Compares with the last different sprite, so the same face shown twice in a row counts as
        // one change. Tests therefore use neighbouring faces that differ.
        for (const auto& x : s)
            if (x.sprite != from) {
                out.push_back(x);
                from = x.sprite;
            }
        return out;
    }

    // Negative means the list has not passed the roll.
    double went_on_at = -1;
};

TEST_F(DiceFixture, RollShowsEachFaceShorterThanTheOneBefore) {
    online();
    e.find("Dado")->get<Image>()->sprite = "start";
    const double t0 = e.clock().time();
    roll({3, 5, 2});
    const auto c = changes(watch(1.5f), "start");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].sprite, "Dadi/3");
    EXPECT_EQ(c[1].sprite, "Dadi/5");
    EXPECT_EQ(c[2].sprite, "Dadi/2");
    // The action starts in the first frame after it is appended; allow a frame each way.
    const double start = c[0].t;
    EXPECT_NEAR(start - t0, kFrame, kFrame);
    // Each face lasts 0.8 times as long as the one before: 0.4, 0.32, then 0.256 s.
    EXPECT_NEAR(c[1].t - start, 0.4, 1.5 * kFrame);
    EXPECT_NEAR(c[2].t - c[1].t, 0.32, 1.5 * kFrame);
    ASSERT_GT(went_on_at, 0) << "the list went on";
    EXPECT_NEAR(went_on_at - c[2].t, 0.256, 2.5 * kFrame);
    EXPECT_EQ(die_sprite(), "Dadi/2") << "the result stays on the die";
    EXPECT_TRUE(dice().fine);
}

TEST_F(DiceFixture, ASpinStopsWithinATenthOfTheRollStarting) {
    online();
    Pig::Random r(7);
    dice().rollStart(r);
    const auto spin = watch(0.55f);
    EXPECT_GE(changes(spin, "Dadi/1").size(), 1u) << "the spin shows faces";
    // The roll takes over; the spin may show one more face within 0.1 s, and nothing after.
    roll({6, 4, 5});
    // Read after the roll is appended but before a frame runs, so this is still the last face of
    // the spin.
    const std::string before = die_sprite();
    const auto after = watch(1.5f);
    const double start = after.front().t;
    int random_faces = 0;
    std::vector<std::string> late;
    for (const auto& c : changes(after, before)) {
        // The first rolled face, 6, stays 0.4 s, so 4 and 5 must fall after this limit and land in
        // late. A stray spin face there would break the exact comparison.
        if (c.t <= start + 0.1 + kFrame) {
            if (c.sprite != "Dadi/6") ++random_faces;
        } else {
            late.push_back(c.sprite);
        }
    }
    EXPECT_LE(random_faces, 1);
    EXPECT_EQ(late, (std::vector<std::string>{"Dadi/4", "Dadi/5"}));
    EXPECT_EQ(after.back().sprite, "Dadi/5");
    EXPECT_GT(went_on_at, 0);
}

TEST_F(DiceFixture, AfterTheRegistryRunsTheFirstSpinStaysStill) {
    online();
    VariabiliGlobali::questo->interrompi->interrompi();
    EXPECT_TRUE(dice().interrompi_b) << "the die is a kept entry of the registry";
    e.find("Dado")->get<Image>()->sprite = "still";
    Pig::Random r(3);
    dice().rollStart(r);
    watch(0.5f);
    EXPECT_EQ(die_sprite(), "still");
    roll({2, 3, 4});
    watch(1.5f);
    EXPECT_EQ(die_sprite(), "Dadi/4");
    EXPECT_GT(went_on_at, 0) << "the roll after it plays normally";
    // Looked at only after both the spin and the roll, so this does not pin down which of them
    // clears the flag.
    EXPECT_FALSE(dice().interrompi_b);
    dice().rollStart(r);
    EXPECT_EQ(changes(watch(0.5f), "Dadi/4").empty(), false) << "and spins move again";
}

TEST_F(DiceFixture, AnInterruptedRollNeverEndsItsAction) {
    online();
    roll({1, 2, 3});
    // 12 frames, which is inside the 0.4 s of the first face, so the roll is cut while it is
    // running.
    seconds(0.2f);
    VariabiliGlobali::questo->interrompi->interrompi();
    watch(2.0f);
    EXPECT_LT(went_on_at, 0) << "the callback is not called";
    // The roll stays in the list for good, so whatever is queued behind it is held back too,
    // although the die itself reports fine.
    EXPECT_FALSE(idle());
    EXPECT_TRUE(dice().fine);
}

TEST_F(DiceFixture, FacesOutsideOneToSixDoNotStopTheRoll) {
    online();
    e.find("Dado")->get<Image>()->sprite = "start";
    roll({0, 9, 3});
    watch(1.5f);
    EXPECT_GT(went_on_at, 0);
    EXPECT_EQ(die_sprite(), "Dadi/3");
}

TEST(DadoTest, FaceAnglesKeepYAndFollowTheTable) {
    const Angoli a{10, 33, 200};
    struct Case {
        int face;
        Angoli expected;
    };
    // Faces 1 and 6 set x and keep z; 2 to 5 set x to 0 and choose z. A face outside 1 to 6 gives
    // all zeros, y included.
    const Case cases[] = {{1, {270, 33, 200}}, {2, {0, 33, 0}},   {3, {0, 33, 270}},
                          {4, {0, 33, 90}},    {5, {0, 33, 180}}, {6, {90, 33, 200}},
                          {0, {0, 0, 0}},      {7, {0, 0, 0}}};
    for (const Case& c : cases) EXPECT_EQ(DadoTest::angoli_faccia(c.face, a), c.expected) << c.face;
    // From a negative angle the same quarter turn comes out as -90 instead of 270.
    EXPECT_EQ(DadoTest::angoli_faccia(1, {-45, 0, 0}).x, -90);
    EXPECT_EQ(DadoTest::angoli_faccia(3, {0, 0, -45}).z, -90);
}

TEST(DadoTest, SlerpKeepsEndsAndTurnsAlongTheArc) {
    const Angoli a{100, 0, 0}, b{0, 100, 0};
    EXPECT_EQ(DadoTest::slerp(a, b, 0), a);
    const Angoli end = DadoTest::slerp(a, b, 1);
    EXPECT_NEAR(end.x, 0, 1e-3);
    EXPECT_NEAR(end.y, 100, 1e-3);
    const Angoli mid = DadoTest::slerp(a, b, 0.5f);
    // Halfway along the arc both parts are about 70.7 and the length stays 100; a straight blend
    // would give 50 and 50, a length of only 70.7.
    EXPECT_NEAR(std::hypot(mid.x, mid.y), 100, 1e-3) << "on the arc, not the chord";
    EXPECT_NEAR(mid.x, mid.y, 1e-3);
    EXPECT_EQ(DadoTest::slerp(a, b, 3), DadoTest::slerp(a, b, 1)) << "t is clamped";
}

TEST(DadoTest, TurnsTowardsItsFace) {
    Engine e;
    auto& d = e.create_object("dado3d").add<DadoTest>();
    d.gira_casuale = false;
    d.dado_valore = 4;
    d.velocita = 2;
    d.rotazione = {0, 0, 10};
    // Four seconds of frames to turn from 10 to 90 degrees; the angle only has to come within half
    // a degree.
    for (int i = 0; i < 240; ++i) e.step(kFrame);
    EXPECT_EQ(d.destinazione, (Angoli{0, 0, 90}));
    EXPECT_NEAR(d.rotazione.z, 90, 0.5);
    d.gira_casuale = true;
    e.step(kFrame);
    EXPECT_GE(d.destinazione.x, 0);
    EXPECT_LE(d.destinazione.x, 359);
}

}  // namespace
}  // namespace match_test
