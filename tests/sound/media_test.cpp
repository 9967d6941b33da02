// The generated media of the build's assets folder: every file is there, decodes, has its size
// and shape, and the generator writes the same bytes again.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/resources.hpp"
#include "temp_dir.hpp"

using pig::engine::Resources;
namespace fs = std::filesystem;

namespace {

// Decodes the generated pictures, table backgrounds and sounds and measures their pixels or
// samples. The fixture points the Resources root at the build's assets while a test runs, so names
// such as "Dadi/3" resolve there. Picture tests load through picture() and read through pixel(),
// which depends on the four-byte layout that picture() converts to. The sound test keeps SDL's
// audio open around its loop, and the last test runs the generator into a temporary folder and
// compares the result with the build's files.
struct FreeSurface {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, FreeSurface>;

class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The root is shared by the whole process, so the previous one is kept for TearDown;
        // without that, later tests would look in the build's assets.
        saved_ = Resources::root();
        Resources::set_root(PIG_BUILD_ASSETS_DIR);
    }
    void TearDown() override { Resources::set_root(saved_); }

    // The picture as 8-bit RGBA, bytes in that order.
    static Surface picture(const std::string& path) {
        // A null surface means not found, not decoded or not converted, so a caller must test it
        // before reading pixels.
        const auto file = Resources::locate_file(path, ".png");
        if (!file) return nullptr;
        Surface loaded(IMG_Load(file->c_str()));
        if (!loaded) return nullptr;
        return Surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    }
    static const std::uint8_t* pixel(const SDL_Surface& s, int x, int y) {
        // Rows are stepped by pitch because SDL may pad them beyond w * 4 bytes. With a pitch of
        // 1024, pixel (2, 1) starts at byte 1024 + 8 = 1032. Coordinates are not checked; index 3
        // of the result is alpha.
        return static_cast<const std::uint8_t*>(s.pixels) + y * s.pitch + x * 4;
    }

    fs::path saved_;
};

TEST_F(MediaTest, PicturesDecodeWithTheirSizesAndTransparentCorners) {
    struct Case {
        std::string path;
        int size;
    };
    std::vector<Case> cases = {{"pig", 256},
                               {"Terminale/musica_on", 64},
                               {"Terminale/musica_off", 64},
                               {"Online/AmicoOnline", 64},
                               {"Online/AmicoOffline", 64},
                               {"Online/Maniglia", 64}};
    for (int v = 1; v <= 6; ++v) {
        cases.push_back({"Dadi/" + std::to_string(v), 256});
        cases.push_back({"Dadi/Giro_" + std::to_string(v), 256});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Surface s = picture(c.path);
        ASSERT_TRUE(s) << IMG_GetError();
        EXPECT_EQ(s->w, c.size);
        EXPECT_EQ(s->h, c.size);
        const int far = c.size - 1;
        for (const auto& [x, y] : {std::pair{0, 0}, {far, 0}, {0, far}, {far, far}})
            EXPECT_EQ(pixel(*s, x, y)[3], 0) << x << "," << y;
        int opaque = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) opaque += pixel(*s, x, y)[3] == 255;
        // More than a twentieth of the square must be fully opaque: for size 64, 4096 / 20 gives
        // 204, so at least 205 pixels.
        EXPECT_GT(opaque, c.size * c.size / 20) << "hardly anything drawn";
    }
}

TEST_F(MediaTest, EachDieFaceShowsItsPips) {
    // Dark pip pixels grow with the face; the ace is one red pip in the middle.
    int last = 0;
    for (int v = 1; v <= 6; ++v) {
        const Surface s = picture("Dadi/" + std::to_string(v));
        ASSERT_TRUE(s) << v;
        int dark = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                const auto* p = pixel(*s, x, y);
                // The alpha test keeps transparent pixels out of the count, since their colour may
                // well be black. A red pip fails the limit on p[0], so it does not count as dark.
                dark += p[3] == 255 && p[0] < 90 && p[1] < 90 && p[2] < 90;
            }
        const auto* centre = pixel(*s, 128, 128);
        const bool red = centre[0] > 150 && centre[1] < 80 && centre[2] < 80;
        // Comparing the two booleans checks both directions: the ace must have a red centre and no
        // other face may have one.
        EXPECT_EQ(red, v == 1) << v;
        const bool middle_pip = centre[0] < 90 && centre[1] < 90;
        EXPECT_EQ(middle_pip, v == 3 || v == 5) << v;
        if (v >= 2) {
            EXPECT_GT(dark, last) << v;
        }
        // The ace is not compared with anything, but its count is still stored, so face 2 must
        // already have more dark pixels than face 1.
        last = dark;
    }
}

TEST_F(MediaTest, TablesAreOpaqueAndNearTheirTableColour) {
    const auto names = Resources::list("Sfondi");
    // The count is asserted first because an empty list would skip the loop and pass without
    // checking a picture.
    ASSERT_EQ(names.size(), 4u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto text = Resources::load_text(name);
        ASSERT_TRUE(text);
        const auto at = text->find("\ntable=#");
        ASSERT_NE(at, std::string::npos);
        // The searched key is eight characters long including its newline, so at + 8 is the first
        // of the six hex digits. The newline also means the key must start a line.
        const unsigned long want = std::stoul(text->substr(at + 8, 6), nullptr, 16);
        const Surface s = picture(name);
        ASSERT_TRUE(s) << IMG_GetError();
        EXPECT_EQ(s->w, 800);
        EXPECT_EQ(s->h, 480);
        double sum[3] = {0, 0, 0};
        int transparent = 0;
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                const auto* p = pixel(*s, x, y);
                for (int k = 0; k < 3; ++k) sum[k] += p[k];
                transparent += p[3] != 255;
            }
        EXPECT_EQ(transparent, 0);
        for (int k = 0; k < 3; ++k) {
            const double mean = sum[k] / (s->w * s->h);
            // The shift is 16, 8 and 0 for red, green and blue: 0x1E6B3A gives 30, 107 and 58.
            // Comparing means leaves room for texture, as single pixels may stray further than 6.
            const double target = static_cast<double>((want >> (16 - 8 * k)) & 0xFF);
            EXPECT_NEAR(mean, target, 6.0) << "channel " << k;
        }
    }
}

TEST_F(MediaTest, SoundsDecodeAndTheirLengthsComeFromTheFiles) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL reads the driver variable when audio starts, so it has to be set before this call.
    // Mix_OpenAudio must follow before Mix_LoadWAV can convert a file to the output format.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024), 0) << Mix_GetError();
    struct Case {
        std::string path;
        double shortest, longest;
    };
    std::vector<Case> cases;
    // Every sound the source assets name, and every music track.
    for (const auto& f : fs::directory_iterator(fs::path(PIG_SOURCE_DIR) / "assets" / "Suoni"))
        if (f.path().extension() == ".clip")
            cases.push_back({"Suoni/" + f.path().stem().string(), 0.2, 1.5});
    ASSERT_EQ(cases.size(), 6u);
    for (int n = 4; n <= 7; ++n) cases.push_back({"Musica/" + std::to_string(n), 20, 40});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = Resources::locate_file(c.path, ".wav");
        ASSERT_TRUE(file);
        SDL_AudioSpec spec;
        Uint8* data = nullptr;
        Uint32 bytes = 0;
        ASSERT_TRUE(SDL_LoadWAV(file->c_str(), &spec, &data, &bytes)) << SDL_GetError();
        // Two bytes make one sample, so 88200 bytes become 44100 samples. The copy lets SDL's
        // buffer be freed before the checks begin.
        std::vector<std::int16_t> samples(bytes / 2);
        std::copy_n(data, bytes, reinterpret_cast<Uint8*>(samples.data()));
        SDL_FreeWAV(data);
        EXPECT_EQ(spec.format, AUDIO_S16LSB);
        EXPECT_TRUE(spec.freq == 44100 || spec.freq == 22050) << spec.freq;
        EXPECT_EQ(spec.channels, 1);
        // Dividing by the rate alone gives seconds only for one channel, which is checked just
        // above; stereo would come out twice as long.
        const double seconds = static_cast<double>(samples.size()) / spec.freq;
        EXPECT_GE(seconds, c.shortest);
        EXPECT_LE(seconds, c.longest);
        const auto clip = Resources::load_clip(c.path);
        ASSERT_TRUE(clip);
        EXPECT_NEAR(clip->length, seconds, 1e-4);
        // Loud enough to hear, never at full scale, and silent at both ends (no click when it
        // starts, stops or loops).
        int peak = 0;
        // Widening to int lets the lowest sample, -32768, count as 32768, which then fails the
        // full-scale limit.
        for (const auto v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 8000);
        EXPECT_LT(peak, 32767);
        EXPECT_LT(std::abs(samples.front()), 400);
        EXPECT_LT(std::abs(samples.back()), 400);
        // The chunk is freed at the end of each round, so none is left when Mix_CloseAudio runs.
        std::unique_ptr<Mix_Chunk, decltype(&Mix_FreeChunk)> chunk(Mix_LoadWAV(file->c_str()),
                                                                   Mix_FreeChunk);
        EXPECT_TRUE(chunk) << Mix_GetError();
    }
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A file that cannot be opened yields an empty string, so the caller first checks that the built
// file exists.
std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(MediaTest, TheGeneratorWritesTheSameBytesAgain) {
    pig::test::TempDir again("pig-media");
    // The quotes keep a path with spaces as one shell argument.
    const std::string command =
        std::string("'") + PIG_MAKE_MEDIA + "' '" + again.path().string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int compared = 0;
    for (const auto& f : fs::recursive_directory_iterator(again.path())) {
        if (!f.is_regular_file()) continue;
        const auto rel = fs::relative(f.path(), again.path());
        SCOPED_TRACE(rel.string());
        const fs::path built = fs::path(PIG_BUILD_ASSETS_DIR) / rel;
        ASSERT_TRUE(fs::is_regular_file(built));
        // Comparing inside EXPECT_TRUE keeps a failure from printing the binary content of both
        // files.
        EXPECT_TRUE(bytes_of(f.path()) == bytes_of(built));
        ++compared;
    }
    // The loop sees only what the generator wrote just now, so this count is what catches a file
    // it left out.
    EXPECT_EQ(compared, PIG_GENERATED_MEDIA_COUNT);
}

}  // namespace
