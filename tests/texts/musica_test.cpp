/*
 * Checks the background music: a stored flag decides whether it plays, a button toggles it, and
 * the track is drawn at random. The flag is read when the component is created, so a test has to
 * store it first. Sound source, button image and flag have to agree after each change.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/audio.hpp"
#include "engine/widgets.hpp"
#include "fixture.hpp"
#include "test_seed.hpp"

using namespace texts_test;
using pig::engine::AudioSource;
using pig::engine::GameObject;
using pig::engine::Image;

namespace {

class Music : public TextsTest {
  protected:
    // Source and image are added first because the component uses them as soon as it is created.
    // Each call points source and button at the newest object.
    MusicaCasuale& music() {
        GameObject& o = e.create_object("musica");
        source = &o.add<AudioSource>();
        button = &o.add<Image>();
        return o.add<MusicaCasuale>(source, button, "Ui/musica_on", "Ui/musica_off");
    }
    AudioSource* source = nullptr;
    Image* button = nullptr;
};

TEST_F(Music, TheStoredFlagDecidesAtCreation) {
    auto& off = music();
    EXPECT_FALSE(off.musicaSuona) << "a missing key reads as music off";
    EXPECT_FALSE(source->is_playing());
    EXPECT_FALSE(source->enabled());
    EXPECT_EQ(button->sprite, "Ui/musica_off");

    store->set_int("Musica", 1);
    auto& on = music();
    EXPECT_TRUE(on.musicaSuona);
    ASSERT_TRUE(source->clip);
    EXPECT_GE(on.ultima_traccia(), 4);
    EXPECT_LE(on.ultima_traccia(), 7);
    EXPECT_EQ(source->clip->name, "Musica/" + std::to_string(on.ultima_traccia()));
    EXPECT_GT(source->clip->length, 0.f);
    EXPECT_TRUE(source->is_playing());
    EXPECT_TRUE(source->enabled());
    EXPECT_EQ(button->sprite, "Ui/musica_on");
}

TEST_F(Music, TheButtonTogglesPlaysOrStopsAndStoresAtOnce) {
    auto& m = music();
    m.musicaChange();
    EXPECT_TRUE(m.musicaSuona);
    EXPECT_EQ(store->get_int("Musica", -1), 1);
    EXPECT_TRUE(source->is_playing());
    e.step(kFrame);
    m.musicaChange();
    EXPECT_FALSE(m.musicaSuona);
    EXPECT_EQ(store->get_int("Musica", -1), 0);
    EXPECT_FALSE(source->is_playing()) << "switching music off silences the source";
    EXPECT_EQ(button->sprite, "Ui/musica_off");
    EXPECT_EQ(MusicaCasuale::boolToInt(true), 1);
    // Any number other than zero counts as true, negative ones included.
    EXPECT_TRUE(MusicaCasuale::intToBool(-3));
}

TEST_F(Music, TracksFourToSevenAreEquallyLikely) {
    const auto seed = static_cast<std::uint32_t>(pig::test::test_seed(20240611));
    // A fixed seed makes the draws repeatable, so a failure can be reproduced.
    MusicaCasuale::seed(seed);
    store->set_int("Musica", 1);
    auto& m = music();
    std::map<int, int> counts;
    constexpr int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        m.riproduciSuono();
        ++counts[m.ultima_traccia()];
    }
    ASSERT_EQ(counts.size(), 4u) << "only tracks 4, 5, 6 and 7";
    for (const auto& [track, n] : counts) {
        EXPECT_GE(track, 4);
        EXPECT_LE(track, 7);
        // Expected 1000 each; 5 standard deviations (about 137) of slack.
        EXPECT_NEAR(n, draws / 4, 140) << "track " << track;
    }
}

TEST_F(Music, AMissingTrackIsLoggedAndTheGameGoesOn) {
    store->set_int("Musica", 1);
    GameObject& o = e.create_object("m");
    // Keeps the component from starting before its fields are set.
    o.set_active(false);
    auto& src = o.add<AudioSource>();
    auto& m = o.add<MusicaCasuale>();
    m.sorgenteAudio = &src;
    // With both limits at 9 the draw can only give track 9, which has no file.
    m.musicaMin = 9;
    m.musicaMax = 9;
    o.set_active(true);
    EXPECT_TRUE(logged("Musica/9"));
    EXPECT_FALSE(src.clip);
    EXPECT_FALSE(src.is_playing());
}

}  // namespace
