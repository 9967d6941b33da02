// Consistency of the packaged resources: every section in all six languages with the same
// number of lines, every named line present, backgrounds and music the options rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/resources.hpp"
#include "fixture.hpp"
#include "texts/righe.hpp"
#include "texts/sfondi.hpp"
#include "texts/text_utils.hpp"

using namespace texts_test;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that carriage returns and a final line feed reach the checks below
// unchanged. A file that cannot be opened gives an empty string, which the caller's check for
// empty text reports.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the string one character at a time: the lead byte gives the length n, and the n - 1 bytes
// after it must be continuation bytes. For "é", bytes C3 A9, 0xC3 >> 5 is 6, so n is 2; 0xA9 &
// 0xC0 is 0x80, so the pair passes and i moves on by 2. An empty string is valid.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A byte that cannot start a character gets 0: a stray continuation byte 0x80 shifts to 4,
        // 8 and 16, which match none of the cases.
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // The length test comes before the inner loop reads s[i + k], so a character cut off at
        // the end of the string is refused without reading past it.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(Assets, EverySectionExistsInAllSixLanguagesWithTheSameLines) {
    const fs::path dir = fs::path(assets_dir()) / "Lingue";
    std::set<std::string> seen_sections;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string stem = entry.path().stem().string();
        if (stem.empty() || stem.front() == '.') continue;
        EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();
        // The last underscore separates section from language, because a section name may hold
        // underscores itself: "Fine_Partita_ENGLISH" gives "Fine_Partita" and "ENGLISH".
        const auto cut = stem.rfind('_');
        // This has to stop the test: without an underscore, cut + 1 would wrap to 0 and the whole
        // stem would be taken for a language.
        ASSERT_NE(cut, std::string::npos) << stem;
        EXPECT_TRUE(pig::texts::is_language_name(stem.substr(cut + 1))) << stem;
        seen_sections.insert(stem.substr(0, cut));
    }
    // One direction only: a section listed in the code must have a file, while a file of an
    // unlisted section is accepted here and still goes through the checks below.
    for (auto s : pig::texts::sections::all) EXPECT_TRUE(seen_sections.count(std::string(s))) << s;

    // A section is in the set as soon as one language has it, so a file without its counterparts
    // makes this loop fail on the missing translations.
    for (const auto& section : seen_sections) {
        std::size_t expected_lines = 0;
        for (const auto& language : pig::texts::languages) {
            const fs::path file = dir / (section + "_" + std::string(language.name) + ".txt");
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            const std::string text = read_file(file);
            EXPECT_TRUE(valid_utf8(text)) << file;
            EXPECT_EQ(text.find('\r'), std::string::npos) << file << ": carriage return";
            // Calling back() on an empty string is undefined, so the test has to end here before
            // the next check.
            ASSERT_FALSE(text.empty()) << file;
            EXPECT_NE(text.back(), '\n') << file << ": a final line feed adds an empty line";
            const auto lines = pig::texts::split_lines(text);
            for (std::size_t i = 0; i < lines.size(); ++i)
                EXPECT_FALSE(lines[i].empty()) << file << " line " << i;
            // Zero stands for "not set yet": the first language fixes the count and the others are
            // compared with it. This works because a text that is not empty splits into at least
            // one piece.
            if (expected_lines == 0) expected_lines = lines.size();
            EXPECT_EQ(lines.size(), expected_lines) << file;
        }
    }
}

TEST_F(TextsTest, EveryNamedLineAndFixedReaderFindsItsTextInEveryLanguage) {
    using namespace pig::texts::lines;
    // For the shared messages and the menu only the last index is listed: reading past the end
    // throws, so when the last line is there the earlier ones are too.
    const pig::texts::TextLine named[] = {menu_title,
                                          action_hold,
                                          action_turn_lost,
                                          action_roll,
                                          place_1,
                                          place_2,
                                          place_3,
                                          place_4_or_later,
                                          outcome_won,
                                          outcome_lost,
                                          outcome_draw,
                                          outcome_won_by_abandon,
                                          local_player_name,
                                          computer_name,
                                          match_roll_button,
                                          match_hold_button,
                                          match_your_turn,
                                          match_restarted,
                                          match_result,
                                          match_heading_player,
                                          match_heading_turn,
                                          match_heading_total,
                                          match_heading_last_action,
                                          {"Condividi", share_messages - 1},
                                          multi_waiting_sign_in,
                                          multi_invitation_code,
                                          multi_delete_question,
                                          multi_delete_warning,
                                          multi_friend_invite,
                                          multi_friend_play_now,
                                          multi_name_taken,
                                          online_connected,
                                          online_quick_rooms,
                                          tournament_over,
                                          tournament_place_1,
                                          tournament_place_4_or_later,
                                          tournament_your_place,
                                          tournament_registered,
                                          tournament_waiting,
                                          terminal_match_keys,
                                          terminal_too_small,
                                          terminal_option_bell,
                                          terminal_menu_quit,
                                          terminal_back,
                                          {"Menu", menu_first_entry + menu_entries - 1}};
    // One options object serves all the languages: a lookup asks for the current language each
    // time, so assigning lingua is enough.
    auto& o = options_in("ENGLISH");
    for (const auto& language : pig::texts::languages) {
        const std::string lang(language.name);
        o.lingua = lang;
        for (const auto& r : named) {
            EXPECT_NO_THROW({
                const std::string s = LeggiTesti::leggiRiga(r);
                EXPECT_FALSE(s.empty());
            }) << r.section
               << " " << r.line << " " << lang;
        }
        // The tournament sentence is built without separators between lines 0 and 5.
        const std::string line5 = LeggiTesti::leggiRiga(tournament_your_place);
        EXPECT_EQ(line5.front(), ' ') << lang;
    }
}

TEST_F(TextsTest, BackgroundsAndMusicTheOptionsRelyOn) {
    const auto names = pig::texts::background_names();
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "rovere-naturale"), names.end());
    for (const auto& n : names) {
        const auto scheme = pig::texts::load_background(n);
        ASSERT_TRUE(scheme) << n;
        for (const auto& language : pig::texts::languages)
            EXPECT_TRUE(scheme->titles.count(std::string(language.name)))
                << n << " " << language.name;
        EXPECT_NE(scheme->table, scheme->text) << n;
    }
    const auto oak = pig::texts::load_background("rovere-naturale");
    ASSERT_TRUE(oak);
    // The case of the language name does not matter here, and an unknown language gets the
    // background's own name instead of a title.
    EXPECT_EQ(oak->title("italiano"), "Rovere naturale");
    EXPECT_EQ(oak->title("KLINGON"), "rovere-naturale");
    EXPECT_FALSE(pig::texts::load_background("../Lingue/Menu_ENGLISH"));

    // These are the tracks MusicaCasuale draws from by default, so each one has to load.
    for (int track = 4; track <= 7; ++track) {
        const auto clip = pig::engine::Resources::load_clip("Musica/" + std::to_string(track));
        ASSERT_TRUE(clip) << track;
        EXPECT_GT(clip->length, 10.f) << track;
    }
}

TEST(Colours, HexadecimalWithOrWithoutAlpha) {
    using pig::engine::Color;
    using pig::texts::Alpha;
    // An empty expected value means that the text must be refused. "1020304" is as long as
    // "#102030", so only the missing # can rule it out; "#ff00008g" is wrong in its last digit
    // alone, so the alpha digits are checked too.
    const struct {
        const char* text;
        Alpha alpha;
        std::optional<Color> expected;
    } cases[] = {
        {"#102030", Alpha::allowed, Color{0x10, 0x20, 0x30, 255}},
        {"#aBcDeF", Alpha::refused, Color{0xAB, 0xCD, 0xEF, 255}},
        {"#ff000080", Alpha::allowed, Color{255, 0, 0, 128}},
        {"#ff000080", Alpha::refused, std::nullopt},
        {"#gg0000", Alpha::allowed, std::nullopt},
        {"#ff00008g", Alpha::allowed, std::nullopt},
        {"#12345", Alpha::allowed, std::nullopt},
        {"#1234567", Alpha::allowed, std::nullopt},
        {"1020304", Alpha::allowed, std::nullopt},
        {"", Alpha::allowed, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pig::texts::parse_color(c.text, c.alpha), c.expected)
            << c.text << (c.alpha == Alpha::allowed ? " with alpha" : " opaque");
}

TEST(Backgrounds, ParsingIgnoresWhatItDoesNotKnow) {
    // A bad value leaves its own field at the default and does not stop the lines after it: purple
    // is not accepted, so terminal_table stays yellow while the next line still sets cyan. The
    // title line also shows that blanks around key and value are dropped and that the case of the
    // language in the key does not matter.
    const auto s = pig::texts::parse_background(
        "x",
        "# comment\ntable=#102030\ntext=#zzzzzz\naccent=#10203040\nterminal.table=purple\n"
        "terminal.text=cyan\n"
        "title.english = Test \nnonsense\n");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(s.table, (pig::engine::Color{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(s.text, pig::engine::Color::black()) << "a malformed colour keeps the default";
    EXPECT_EQ(s.accent, pig::engine::Color::black()) << "table colours are opaque";
    EXPECT_EQ(s.terminal_table, "yellow");
    EXPECT_EQ(s.terminal_text, "cyan");
    EXPECT_EQ(s.title("ENGLISH"), "Test");
}

}  // namespace
