#include "engine/resources.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/audio.hpp"
#include "engine/device.hpp"
#include "engine/engine.hpp"

using namespace pig::engine;
namespace fs = std::filesystem;

namespace {

class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Unique to this process, with room beside the root for a file outside it.
        static int n = 0;
        base_ = fs::temp_directory_path() /
                ("pig-res-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        // Process ids come round again, so a folder left by an earlier run may have this name.
        fs::remove_all(base_);
        root_ = base_ / "assets";
        fs::create_directories(root_ / "Lingue");
        fs::create_directories(root_ / "Suoni");
        std::ofstream(root_ / "Lingue" / "Menu_ENGLISH.txt") << "Pig\nNew game\n";
        // Same stem as the text file but another extension: load_text must not pick it, and list
        // must still give a single entry.
        std::ofstream(root_ / "Lingue" / "Menu_ENGLISH.bak") << "wrong";
        std::ofstream(root_ / "Suoni" / "dado.clip") << "0.75\n";
        // A real file beside the root, so that ../outside is refused for its path and not for
        // being absent.
        std::ofstream(root_.parent_path() / "outside.txt") << "secret";
        write_wav(root_ / "Suoni" / "tiene.wav", 8000, 4000);  // 0.5 s of 8-bit mono
        saved_ = Resources::root();
        Resources::set_root(root_);
    }
    void TearDown() override {
        Resources::set_root(saved_);
        fs::remove_all(base_);
    }
    // Writes uncompressed mono sound with one byte a sample, so the length in seconds is samples /
    // rate: 4000 / 8000 = 0.5.
    static void write_wav(const fs::path& p, std::uint32_t rate, std::uint32_t samples) {
        std::ofstream out(p, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + samples);
        out.write("WAVE", 4);
        out.write("LIST", 4);  // a chunk to skip before fmt
        // Counts the 4 bytes of INFO; a reader that steps over the chunk by this size lands on
        // fmt.
        u32(4);
        out.write("INFO", 4);
        out.write("fmt ", 4);
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate);  // byte rate: 1 byte a sample
        u16(1);
        u16(8);
        out.write("data", 4);
        u32(samples);
        // 0x80 is the midpoint of unsigned 8-bit samples, so the sound is silence.
        out << std::string(samples, '\x80');
    }
    fs::path base_, root_, saved_;
};

}  // namespace

TEST_F(ResourcesTest, TextsByPathWithoutExtension) {
    EXPECT_EQ(Resources::load_text("Lingue/Menu_ENGLISH"),
              std::optional<std::string>("Pig\nNew game\n"));
    EXPECT_EQ(Resources::load_text("Lingue/Menu_KLINGON"), std::nullopt);
    EXPECT_EQ(Resources::list("Lingue"), (std::vector<std::string>{"Lingue/Menu_ENGLISH"}));
}

TEST_F(ResourcesTest, PathsThatLeaveTheAssetsAreRefused) {
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"Lingue/Menu_ENGLISH", true},
        {"../outside", false},
        {"Lingue/../../outside", false},
        {"/etc/passwd", false},
        {"Lingue//Menu", false},
        {"./Lingue/Menu", false},
        {"", false},
        {"Lingue/", false},
        {"a\\..\\b", false},
    };
    // Checked by itself and through load_text, which has to give nothing for the same paths.
    // Lingue/../../outside covers a climb from the middle of a path, and a\..\b one written with
    // backslashes.
    for (const auto& c : cases) {
        EXPECT_EQ(is_safe_resource_path(c.path), c.safe) << c.path;
        if (!c.safe) {
            EXPECT_EQ(Resources::load_text(c.path), std::nullopt) << c.path;
        }
    }
}

TEST_F(ResourcesTest, OneFormatOfAResourceByItsExtension) {
    struct Case {
        const char* path;
        const char* extension;
        const char* found;  // relative to the root, or null
    };
    const Case cases[] = {
        {"Suoni/tiene", ".wav", "Suoni/tiene.wav"},
        {"Suoni/dado", ".clip", "Suoni/dado.clip"},
        {"Lingue/Menu_ENGLISH", ".bak", "Lingue/Menu_ENGLISH.bak"},
        {"Suoni/tiene", ".ogg", nullptr},          // another format than the one there
        {"Lingue/Menu_KLINGON", ".txt", nullptr},  // missing
        {"Lingue", "", nullptr},                   // a folder, not a file
        {"../outside", ".txt", nullptr},           // exists, outside the root
        {"Lingue", "/../../outside.txt", nullptr},
        {"Lingue/../Lingue/Menu_ENGLISH", ".txt", nullptr},  // exists, through ".."
    };
    for (const auto& c : cases) {
        const auto got = Resources::locate_file(c.path, c.extension);
        if (c.found) {
            EXPECT_EQ(got, std::optional<fs::path>(root_ / c.found)) << c.path << c.extension;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.path << c.extension;
        }
    }
}

TEST_F(ResourcesTest, ClipLengthsFromWavHeadersAndClipFiles) {
    auto wav = Resources::load_clip("Suoni/tiene");
    ASSERT_TRUE(wav);
    EXPECT_FLOAT_EQ(wav->length, 0.5f);
    auto clip = Resources::load_clip("Suoni/dado");
    // A .clip file gives the length in seconds as text, here 0.75, and holds no sound data.
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->length, 0.75f);
    EXPECT_EQ(Resources::load_clip("Suoni/missing"), std::nullopt);
}

TEST(AudioTest, ASoundPlaysForItsClipLengthInRealTime) {
    Engine e;
    auto& src = e.create_object("s").add<AudioSource>();
    src.clip = std::make_shared<AudioClip>(AudioClip{"Suoni/x", 0.25f});
    int plays = 0;
    // Counts play events alone; a stop event would add 0.
    e.set_sound_sink([&](const AudioSource&, SoundEvent ev) { plays += ev == SoundEvent::play; });
    EXPECT_FALSE(src.is_playing());
    src.play();
    EXPECT_EQ(plays, 1);
    e.clock().set_time_scale(0);  // sounds ignore the game's time scale
    // 15 frames of 1/64 s make 0.234375 s, short of the clip's 0.25 s. The 16th reaches it
    // exactly, and the sound is over.
    e.run_frames(15, 1.0f / 64);
    EXPECT_TRUE(src.is_playing());
    e.step(1.0f / 64);
    EXPECT_FALSE(src.is_playing());
    src.play();
    src.stop();
    EXPECT_FALSE(src.is_playing());
}

// A screen's sounds end with it: a source destroyed while it plays tells the sink to stop, one
// that was stopped already tells nothing more.
TEST(AudioTest, ASourceThatGoesWhilePlayingStopsItsSound) {
    Engine e;
    std::vector<SoundEvent> events;
    e.set_sound_sink([&](const AudioSource&, SoundEvent ev) { events.push_back(ev); });
    auto& playing = e.create_object("playing").add<AudioSource>();
    auto& stopped = e.create_object("stopped").add<AudioSource>();
    playing.loop = true;
    playing.play();
    stopped.play();
    stopped.stop();
    events.clear();
    e.destroy(stopped.game_object());
    e.step(1.0f / 60);
    EXPECT_TRUE(events.empty());
    e.destroy(playing.game_object());
    e.step(1.0f / 60);
    EXPECT_EQ(events, std::vector<SoundEvent>{SoundEvent::stop});
    e.set_sound_sink({});
}

TEST(DeviceTest, LanguageFromTheLocale) {
    // The language part decides, with or without a country and an encoding after it. C and POSIX
    // count as English, Japanese falls under Other, and an empty locale gives Unknown.
    const std::pair<const char*, SystemLanguage> cases[] = {
        {"de_DE.UTF-8", SystemLanguage::German}, {"it_IT", SystemLanguage::Italian},
        {"fr", SystemLanguage::French},          {"es_MX.UTF-8", SystemLanguage::Spanish},
        {"pt_BR", SystemLanguage::Portuguese},   {"en_GB.UTF-8", SystemLanguage::English},
        {"C", SystemLanguage::English},          {"C.UTF-8", SystemLanguage::English},
        {"POSIX", SystemLanguage::English},      {"ja_JP.UTF-8", SystemLanguage::Other},
        {"", SystemLanguage::Unknown},
    };
    for (const auto& [loc, lang] : cases) EXPECT_EQ(Device::language_from_locale(loc), lang) << loc;
}

TEST(DeviceTest, LocaleVariablesInOrder) {
    auto set = [](const char* k, const char* v) {
        if (v) {
            ::setenv(k, v, 1);
        } else {
            ::unsetenv(k);
        }
    };
    const char* saved[3];
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string copies[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        // Copied, since a later setenv may invalidate the text getenv points to. saved stays null
        // for a variable that was not set, so the restore unsets it instead of leaving it empty.
        copies[i] = v ? v : "";
        saved[i] = v ? copies[i].c_str() : nullptr;
    }
    set("LC_ALL", nullptr);
    set("LC_MESSAGES", "fr_FR");
    set("LANG", "de_DE");
    // With LC_ALL unset, LC_MESSAGES goes before LANG.
    EXPECT_EQ(Device::system_language(), SystemLanguage::French);
    set("LC_MESSAGES", "");
    // An empty variable counts as not set, so LANG decides.
    EXPECT_EQ(Device::system_language(), SystemLanguage::German);
    set("LC_ALL", "it_IT");
    // LC_ALL goes before the other two.
    EXPECT_EQ(Device::system_language(), SystemLanguage::Italian);
    for (int i = 0; i < 3; ++i) set(names[i], saved[i]);
}

TEST(DeviceTest, OnlyWebAddressesAreOpened) {
    std::vector<std::string> opened;
    Device::set_open_url_hook({});
    // Without a hook, refused addresses never reach a program.
    EXPECT_FALSE(Device::open_url("file:///etc/passwd"));
    EXPECT_FALSE(Device::open_url("https://example.org/a b"));
    EXPECT_FALSE(Device::open_url("javascript:alert(1)"));
    // Refers to the local vector, so this hook must not be called once the test has returned.
    Device::set_open_url_hook([&](const std::string& u) {
        opened.push_back(u);
        return true;
    });
    EXPECT_TRUE(Device::open_url("https://example.org/$(rm -rf ~)"));
    EXPECT_EQ(opened.size(), 1u);
    Device::reset();
}

namespace {

// Folders whose listings are kept between lookups: every folder is made old first, as the
// installed assets are, so that a lookup after a change has to notice the change.
class LocateTest : public ResourcesTest {
  protected:
    void SetUp() override {
        ResourcesTest::SetUp();
        const fs::path d = root_ / "Casi";
        fs::create_directories(d / "Sub");
        fs::create_directories(d / "d.txt");  // a folder named like the text: not a file
        for (const char* f : {"a.txt", "a.wav", "b", "b.wav", "c.wav", "c.ogg", "c.clip", "d.png",
                              "e.x.y", "g.b", "Sub/h.json", "i.txt.bak"})
            std::ofstream(d / f) << f;
        fs::create_symlink(d / "a.wav", d / "f.png");
        fs::create_symlink(base_ / "target", d / "g.a");  // dangling until the target exists
        age(d / "Sub");
        age(d);
    }
    // Modified an hour ago.
    static void age(const fs::path& p) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    std::optional<fs::path> at(const char* relative) const {
        if (!relative) return std::nullopt;
        return root_ / relative;
    }
};

}  // namespace

TEST_F(LocateTest, TextThenExactNameThenSmallestNameWithTheStem) {
    struct Case {
        const char* path;
        const char* found;  // relative to the root, or null
    };
    const Case cases[] = {
        {"Casi/a", "Casi/a.txt"},           // the text before any other format
        {"Casi/b", "Casi/b"},               // the exact name before the stem's
        {"Casi/c", "Casi/c.clip"},          // lexically smallest of three
        {"Casi/d", "Casi/d.png"},           // "d.txt" is a folder
        {"Casi/e.x", "Casi/e.x.y"},         // the stem is all before the last dot
        {"Casi/e", nullptr},                //
        {"Casi/f", "Casi/f.png"},           // a link to a file counts as the file
        {"Casi/g", "Casi/g.b"},             // a dangling link does not
        {"Casi/i", nullptr},                // "i.txt.bak" has the stem "i.txt"
        {"Casi/i.txt", "Casi/i.txt.bak"},   //
        {"Casi/Sub/h", "Casi/Sub/h.json"},  // a folder below
        {"Casi/Sub", nullptr},              // a folder is no resource
        {"Casi/zz", nullptr},
        {"Nessuna/x", nullptr},     // no such folder
        {"Casi/a.txt/x", nullptr},  // below a file
    };
    for (int round = 0; round < 2; ++round) {  // the second round from the kept listings
        for (const auto& c : cases)
            EXPECT_EQ(Resources::locate(c.path), at(c.found)) << c.path << " round " << round;
    }
    EXPECT_EQ(Resources::list("Casi"),
              (std::vector<std::string>{"Casi/a", "Casi/b", "Casi/c", "Casi/d", "Casi/e.x",
                                        "Casi/f", "Casi/g", "Casi/i.txt"}));
    EXPECT_EQ(Resources::list("Nessuna"), std::vector<std::string>{});
}

// What changes after a first lookup is seen by the next one, in the same folder or in one that
// did not exist yet.
TEST_F(LocateTest, FilesAddedOrRemovedAfterALookupAreSeen) {
    const fs::path d = root_ / "Casi";
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* path;
        const char* before;
        const char* after;
    };
    const Step steps[] = {
        {"a smaller name with the stem", [&] { std::ofstream(d / "c.aac") << "x"; }, "Casi/c",
         "Casi/c.clip", "Casi/c.aac"},
        {"the text removed", [&] { fs::remove(d / "a.txt"); }, "Casi/a", "Casi/a.txt",
         "Casi/a.wav"},
        {"the exact name removed", [&] { fs::remove(d / "b"); }, "Casi/b", "Casi/b", "Casi/b.wav"},
        {"a text added", [&] { std::ofstream(d / "c.txt") << "x"; }, "Casi/c", "Casi/c.aac",
         "Casi/c.txt"},
        {"the only file renamed", [&] { fs::rename(d / "e.x.y", d / "e.z"); }, "Casi/e.x",
         "Casi/e.x.y", nullptr},
        {"a first file", [&] { std::ofstream(d / "zz.json") << "x"; }, "Casi/zz", nullptr,
         "Casi/zz.json"},
        // A link's target lies elsewhere: the folder itself does not change.
        {"a dangling link's target made", [&] { std::ofstream(base_ / "target") << "x"; }, "Casi/g",
         "Casi/g.b", "Casi/g.a"},
        {"a linked file removed", [&] { fs::remove(d / "a.wav"); }, "Casi/f", "Casi/f.png",
         nullptr},
        {"a folder made",
         [&] {
             fs::create_directories(root_ / "Nessuna");
             std::ofstream(root_ / "Nessuna" / "x.png") << "x";
         },
         "Nessuna/x", nullptr, "Nessuna/x.png"},
        {"a folder removed", [&] { fs::remove_all(d / "Sub"); }, "Casi/Sub/h", "Casi/Sub/h.json",
         nullptr},
    };
    for (const auto& s : steps) {
        age(d);
        EXPECT_EQ(Resources::locate(s.path), at(s.before)) << s.what;
        EXPECT_EQ(Resources::locate(s.path), at(s.before)) << s.what;  // from the kept listing
        s.change();
        EXPECT_EQ(Resources::locate(s.path), at(s.after)) << s.what;
    }
    // The listing of a folder follows as well.
    age(d);
    EXPECT_EQ(Resources::list("Casi"),
              (std::vector<std::string>{"Casi/b", "Casi/c", "Casi/d", "Casi/e", "Casi/g",
                                        "Casi/i.txt", "Casi/zz"}));
    fs::remove(d / "d.png");
    std::ofstream(d / "k.wav") << "x";
    EXPECT_EQ(Resources::list("Casi"),
              (std::vector<std::string>{"Casi/b", "Casi/c", "Casi/e", "Casi/g", "Casi/i.txt",
                                        "Casi/k", "Casi/zz"}));
}
