// The mixer against SDL_mixer itself, on SDL's dummy audio driver: what the engine's sources
// ask for is what SDL_mixer plays. Clips are WAV files the fixture writes into its own assets.
#include "frontends/sound/mixer.hpp"

#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/resources.hpp"
#include "log/log.hpp"
#include "temp_dir.hpp"
#include "test_wait.hpp"

using namespace pig::engine;
using pig::sound::Mixer;
using pig::test::eventually;
namespace fs = std::filesystem;

namespace {

// Plays AudioSource objects through a Mixer set as the engine's sound sink, then compares the
// mixer's bookkeeping, channel_of and owns_music, with what SDL_mixer reports. Clips under Suoni/
// are expected on channels and those under Musica/ on the single music stream. The fixture writes
// the clips, redirects the Resources root and collects error lines for the tests to count. Each
// test makes its own Mixer as a local, so it is destroyed before TearDown detaches the sink.
void write_wav(const fs::path& file, double seconds) {
    constexpr std::uint32_t rate = 22050;
    // The fraction is dropped: 0.05 s is 1102.5 samples, so 1102 are written, which makes 2204
    // bytes of data.
    const auto samples = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(file, std::ios::binary);
    // WAV numbers are little-endian, so the low byte goes first whatever the host's order: 0x1234
    // is written as 34 12.
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    out.write("RIFF", 4);
    // This size covers everything after itself: 4 bytes for WAVE, 24 for the format chunk, 8 for
    // the data header, then the samples.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    // A 16-byte format chunk for uncompressed mono: 22050 * 2 = 44100 bytes a second, 2 bytes a
    // frame, 16 bits a sample. These fields must agree with what the loop below writes.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    // A quiet 440 Hz tone, swinging between about -2000 and 2000. The cast to unsigned keeps the
    // bits of negative samples, so -1 is written as 0xFFFF.
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(2000 * std::sin(6.2831853 * 440.0 * i / rate))));
}

class MixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        fs::create_directories(dir_.path() / "Suoni");
        fs::create_directories(dir_.path() / "Musica");
        write_wav(dir_.path() / "Suoni" / "lungo.wav", 30);
        write_wav(dir_.path() / "Suoni" / "medio.wav", 0.3);
        write_wav(dir_.path() / "Suoni" / "corto.wav", 0.05);
        write_wav(dir_.path() / "Musica" / "9.wav", 30);
        write_wav(dir_.path() / "Musica" / "10.wav", 30);
        write_wav(dir_.path() / "Musica" / "corta.wav", 0.05);
        // This file exists and starts like a WAV but holds no valid chunks, so it is found and
        // then fails to decode, unlike a missing one.
        std::ofstream(dir_.path() / "Suoni" / "rotto.wav") << "RIFF....WAVEnot a wave at all";
        saved_root_ = Resources::root();
        Resources::set_root(dir_.path());
        pig::log::set_log_capture([this](pig::log::LogLevel level, std::string_view line) {
            if (level == pig::log::LogLevel::error) errors_.emplace_back(line);
        });
    }
    void TearDown() override {
        // The test's mixer is gone; the sources still playing tell their stop as they go.
        engine_.set_sound_sink({});
        // The capture holds a pointer to this fixture, so it must be removed before the fixture is
        // destroyed.
        pig::log::set_log_capture({});
        Resources::set_root(saved_root_);
    }

    // Every call creates a new object and source, even for a clip already used, which lets two
    // sources share one file. The clip is always given 1, whatever the file's real duration.
    AudioSource& source(const std::string& clip, bool loop = false, float volume = 1,
                        bool mute = false) {
        auto& s = engine_.create_object(clip).add<AudioSource>();
        s.clip = std::make_shared<AudioClip>(AudioClip{clip, 1});
        s.loop = loop;
        s.volume = volume;
        s.mute = mute;
        return s;
    }
    // Counts log lines, not occurrences, and matches anywhere in the line.
    int errors_naming(const std::string& what) const {
        int n = 0;
        for (const auto& e : errors_) n += e.find(what) != std::string::npos;
        return n;
    }

    pig::test::TempDir dir_{"pig-mixer"};
    fs::path saved_root_;
    std::vector<std::string> errors_;
    Engine engine_;
};

TEST_F(MixerTest, PlayAndStopReachSdlMixer) {
    struct Case {
        const char* clip;
        bool loop;
        float volume;
        bool music;
    };
    const Case cases[] = {
        {"Suoni/lungo", false, 1.f, false},
        {"Suoni/lungo", true, 0.5f, false},
        {"Musica/9", true, 0.25f, true},
        {"Musica/9", false, 1.f, true},
    };
    Mixer mixer;
    ASSERT_TRUE(mixer.available());
    engine_.set_sound_sink(mixer.sink());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        AudioSource& s = source(c.clip, c.loop, c.volume);
        s.play();
        // The engine's volume of 0 to 1 is scaled to SDL_mixer's range, whose maximum is 128: 0.5
        // becomes 64 and 0.25 becomes 32.
        const int want = static_cast<int>(std::lround(c.volume * MIX_MAX_VOLUME));
        if (c.music) {
            EXPECT_TRUE(Mix_PlayingMusic());
            EXPECT_TRUE(mixer.owns_music(s));
            // Passing -1 as the volume only reads it. Passing -1 as the channel to Mix_Playing
            // counts all busy channels, and music is not among them.
            EXPECT_EQ(Mix_VolumeMusic(-1), want);
            EXPECT_EQ(Mix_Playing(-1), 0);
        } else {
            const int ch = mixer.channel_of(s);
            // This has to stop the test, because with -1 the calls below would address every
            // channel instead of one.
            ASSERT_GE(ch, 0);
            EXPECT_EQ(Mix_Playing(ch), 1);
            EXPECT_EQ(Mix_Volume(ch, -1), want);
            EXPECT_FALSE(Mix_PlayingMusic());
        }
        s.stop();
        EXPECT_EQ(Mix_Playing(-1), 0);
        EXPECT_FALSE(Mix_PlayingMusic());
        EXPECT_EQ(mixer.channel_of(s), -1);
        EXPECT_FALSE(mixer.owns_music(s));
    }
    // The message is evaluated only on failure, when errors_ holds something, so front() is never
    // called on an empty vector.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(MixerTest, ALoopedClipOutlastsALongerOneStartedWithIt) {
    Mixer mixer;
    ASSERT_TRUE(mixer.available());
    engine_.set_sound_sink(mixer.sink());
    AudioSource& looped = source("Suoni/corto", true);
    AudioSource& music = source("Musica/corta", true);
    // The same file as the looped source plays, so the loop flag alone explains why one ends and
    // the other goes on.
    AudioSource& once = source("Suoni/corto");
    AudioSource& longer = source("Suoni/medio");
    looped.play();
    music.play();
    once.play();
    longer.play();
    // Six times the looped clips' length: unless they loop, they are over by now.
    ASSERT_TRUE(eventually([&] { return mixer.channel_of(longer) < 0; }));
    EXPECT_EQ(mixer.channel_of(once), -1);
    EXPECT_GE(mixer.channel_of(looped), 0);
    EXPECT_TRUE(mixer.owns_music(music));
    // Not looped, the music ends by itself.
    AudioSource& short_music = source("Musica/corta");
    short_music.play();
    // There is one music stream, so starting another track takes it from the looped source without
    // that source being stopped.
    EXPECT_FALSE(mixer.owns_music(music));
    EXPECT_TRUE(eventually([] { return !Mix_PlayingMusic(); }));
}

TEST_F(MixerTest, AMutedSourcePlaysNothing) {
    Mixer mixer;
    engine_.set_sound_sink(mixer.sink());
    // Both clips last 30 seconds and loop, so silence here cannot come from a sound that has
    // already ended.
    for (const char* clip : {"Suoni/lungo", "Musica/9"}) {
        AudioSource& s = source(clip, true, 1, true);
        s.play();
        EXPECT_EQ(Mix_Playing(-1), 0) << clip;
        EXPECT_FALSE(Mix_PlayingMusic()) << clip;
    }
}

TEST_F(MixerTest, EachSourceStopsOnlyWhatItStarted) {
    Mixer mixer;
    engine_.set_sound_sink(mixer.sink());
    AudioSource& a = source("Suoni/lungo");
    AudioSource& b = source("Suoni/lungo");
    a.play();
    b.play();
    a.play();  // again: starts over on one channel, not a second one
    EXPECT_EQ(Mix_Playing(-1), 2);
    // Kept as a number so that b's channel can be checked directly in SDL_mixer after other
    // sources stop.
    const int b_channel = mixer.channel_of(b);
    a.stop();
    EXPECT_EQ(Mix_Playing(-1), 1);
    EXPECT_EQ(Mix_Playing(b_channel), 1);

    // The music is the last source's that played it; the earlier one no longer stops it.
    AudioSource& first = source("Musica/9", true);
    AudioSource& second = source("Musica/10", true);
    first.play();
    second.play();
    EXPECT_TRUE(mixer.owns_music(second));
    // Ownership passed to the second source when it played, so this stop must leave the music
    // running.
    first.stop();
    EXPECT_TRUE(Mix_PlayingMusic());
    second.stop();
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_EQ(Mix_Playing(b_channel), 1);
}

TEST_F(MixerTest, MoreSoundsThanChannelsTakeTheOldestChannel) {
    Mixer mixer;
    engine_.set_sound_sink(mixer.sink());
    std::vector<AudioSource*> sources;
    // The bound is inclusive, so one source more than there are channels is started. At 30 seconds
    // each, no clip ends by itself during the test.
    for (int i = 0; i <= Mixer::kChannels; ++i) {
        sources.push_back(&source("Suoni/lungo"));
        sources.back()->play();
    }
    EXPECT_EQ(Mix_Playing(-1), Mixer::kChannels);
    EXPECT_GE(mixer.channel_of(*sources.back()), 0);
    // One earlier sound gave way (the oldest: which one, when they all started within the
    // same millisecond, is SDL_mixer's choice); its source's stop must not cut the newcomer.
    std::vector<AudioSource*> displaced;
    for (AudioSource* s : sources)
        if (mixer.channel_of(*s) < 0) displaced.push_back(s);
    ASSERT_EQ(displaced.size(), 1u);
    // Its old channel now plays another source's sound, so a stop that still used the remembered
    // channel would lower the count below.
    displaced.front()->stop();
    EXPECT_EQ(Mix_Playing(-1), Mixer::kChannels);
    EXPECT_GE(mixer.channel_of(*sources.back()), 0);
}

TEST_F(MixerTest, MissingAndUnreadableClipsAreSilentAndLoggedOnce) {
    Mixer mixer;
    engine_.set_sound_sink(mixer.sink());
    // The names cover a missing sound, an undecodable file, missing music and a path that climbs
    // out of the assets folder.
    for (const char* clip : {"Suoni/manca", "Suoni/rotto", "Musica/manca", "../fuori"}) {
        AudioSource& s = source(clip);
        s.play();
        s.play();
        source(clip).play();
        EXPECT_EQ(Mix_Playing(-1), 0) << clip;
        EXPECT_FALSE(Mix_PlayingMusic()) << clip;
        // Three plays from two sources must give one line, so the log is limited by clip name and
        // not by source or by call.
        EXPECT_EQ(errors_naming(std::string("sound: ") + clip), 1) << clip;
    }
    AudioSource& none = source("Suoni/lungo");
    // A source without a clip has no name to look up; playing it must simply leave the channels
    // empty.
    none.clip.reset();
    none.play();
    EXPECT_EQ(Mix_Playing(-1), 0);
}

// The frontend's own bell: one sound on a channel nobody owns, so no source's stop ends it;
// music and missing clips play nothing.
TEST_F(MixerTest, AClipOfTheFrontendsOwnPlaysOnceAndNoSourceStopsIt) {
    Mixer mixer;
    engine_.set_sound_sink(mixer.sink());
    AudioSource& other = source("Suoni/lungo");
    other.play();
    const int taken = mixer.channel_of(other);
    ASSERT_GE(taken, 0);
    mixer.play_clip("Suoni/lungo");
    EXPECT_EQ(Mix_Playing(-1), 2);
    EXPECT_EQ(Mix_Playing(taken), 1);
    other.stop();
    EXPECT_EQ(Mix_Playing(-1), 1) << "a source's stop ended the bell";
    // No source owns the bell, so it is halted directly; otherwise its 30 seconds would upset the
    // zero count below.
    Mix_HaltChannel(-1);

    mixer.play_clip("Musica/9");
    mixer.play_clip("Suoni/manca");
    EXPECT_FALSE(Mix_PlayingMusic());
    EXPECT_EQ(Mix_Playing(-1), 0);
    EXPECT_EQ(errors_naming("sound: Suoni/manca"), 1);
}

TEST_F(MixerTest, WithoutAudioItStaysSilentAndSaysSoOnce) {
    ::setenv("SDL_AUDIODRIVER", "nonexistent", 1);
    // The fixture chose the dummy driver, so the variable is replaced before this constructor
    // opens the audio. The next SetUp overwrites it again.
    Mixer mixer;
    EXPECT_FALSE(mixer.available());
    engine_.set_sound_sink(mixer.sink());
    AudioSource& sound = source("Suoni/lungo");
    AudioSource& music = source("Musica/9", true);
    for (int i = 0; i < 2; ++i) {
        sound.play();
        music.play();
    }
    EXPECT_EQ(mixer.channel_of(sound), -1);
    EXPECT_FALSE(mixer.owns_music(music));
    // Neither source was given a channel or the music, so these stops have nothing to release and
    // must add no error.
    sound.stop();
    music.stop();
    // Four plays of two clips give one line in total: a lack of audio is reported once for the
    // mixer, not once per clip.
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_naming("no audio"), 1);
}

}  // namespace
