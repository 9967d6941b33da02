/*
 * Checks the steps that turn text, colours and sprite names into terminal cells. UTF-8 is decoded
 * to code points, whose cell widths decide where lines wrap and which columns a cell buffer fills.
 * The palette cases reduce RGB colours to 8, 16 or 256 terminal colours and keep text readable on
 * its background. The sprite cases parse a JSON table and look names up in it, with a folder-wide
 * default as fallback.
 */
#include "frontends/text.hpp"

#include <gtest/gtest.h>

#include "frontends/cell_buffer.hpp"
#include "frontends/palette.hpp"
#include "frontends/sprites.hpp"

namespace pig::frontends {
namespace {

// Each byte that cannot be part of a valid character becomes its own U+FFFD, and decoding goes on
// at the next byte. The three-byte surrogate therefore gives three replacements, and the x after
// it survives.
TEST(Utf8, DecodesAndRefusesMalformedSequences) {
    struct Case {
        std::string in;
        std::u32string out;
    };
    const Case cases[] = {
        {"Würfel", U"Würfel"},
        {"80×24 ●", U"80×24 ●"},
        {"\xF0\x9F\x8E\xB2", U"\U0001F3B2"},
        {"a\xC3", U"a\uFFFD"},                      // cut in the middle of a character
        {"\xC0\xAF", U"\uFFFD\uFFFD"},              // overlong "/"
        {"\xED\xA0\x80x", U"\uFFFD\uFFFD\uFFFDx"},  // a surrogate
        {"\x80z", U"\uFFFDz"},                      // a stray continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8(c.in), c.out) << c.in;
    }
    EXPECT_EQ(encode_utf8(decode_utf8("Español · Português")), "Español · Português");
}

TEST(Utf8, CellWidths) {
    EXPECT_EQ(cell_width(U'a'), 1);
    EXPECT_EQ(cell_width(U'ß'), 1);
    EXPECT_EQ(cell_width(U'\u0301'), 0);  // combining acute
    EXPECT_EQ(cell_width(U'\r'), 0);
    EXPECT_EQ(cell_width(U'漢'), 2);
    // Three letters take 3 cells, the wide character 2, the e 1 and its combining accent 0, which
    // makes 6.
    EXPECT_EQ(cell_width(U"Zug漢e\u0301"), 6);
}

struct WrapCase {
    std::u32string text;
    int width;
    std::vector<std::u32string> lines;
};

// The space at a break is dropped, while an empty line between two newlines is kept. A word longer
// than the width starts on a line of its own and is then cut, so "ab cdefgh" at 4 gives "ab",
// "cdef", "gh". Widths count cells: at 5 only two wide characters fit, since a third would need 6.
TEST(Wrap, BreaksAtSpacesAndCutsLongWords) {
    const WrapCase cases[] = {
        {U"Your turn!", 20, {U"Your turn!"}},
        {U"Match over. Press space to continue.",
         12,
         {U"Match over.", U"Press space", U"to continue."}},
        {U"one\ntwo", 20, {U"one", U"two"}},
        {U"a\n\nb", 5, {U"a", U"", U"b"}},
        {U"Signalton", 4, {U"Sign", U"alto", U"n"}},
        {U"ab cdefgh", 4, {U"ab", U"cdef", U"gh"}},
        {U"漢字漢字", 5, {U"漢字", U"漢字"}},
        {U"no wrap at zero width", 0, {U"no wrap at zero width"}},
        {U"", 10, {U""}},
    };
    for (const auto& c : cases) {
        const auto got = wrap(c.text, c.width);
        EXPECT_EQ(got, c.lines) << encode_utf8(c.text) << " at " << c.width;
        // A width of zero returns the text unwrapped, so the bound on line width cannot be asked
        // of it.
        if (c.width > 0) {
            for (const auto& l : got) EXPECT_LE(cell_width(l), c.width);
        }
    }
}

TEST(CellBufferTest, WideCharactersTakeTwoCellsAndClip) {
    CellBuffer b({10, 2});
    const int end = b.put(1, 0, U"a漢b", Style{});
    // The result is the column after the last cell written: start 1, plus 1 for a, 2 for the wide
    // character and 1 for b.
    EXPECT_EQ(end, 5);
    EXPECT_EQ(b.row_text(0), " a漢b" + std::string(5, ' '));
    EXPECT_TRUE(b.at(3, 0).continuation);
    // Writing over the right half of the wide character blanks its left half.
    b.put(3, 0, U"x", Style{});
    EXPECT_EQ(b.row_text(0), " a xb" + std::string(5, ' '));
    // A wide character that would straddle the clip edge is left out.
    b.put(0, 1, U"ab漢", Style{}, 0, 3);
    EXPECT_EQ(b.row_text(1), "ab" + std::string(8, ' '));
    // Rows outside are ignored.
    b.put(0, 5, U"zzz", Style{});
    b.put(-2, 1, U"xyz", Style{});
    // Starting at column -2, x and y fall off the left edge and z lands on column 0. The b from
    // the earlier write stays in column 1.
    EXPECT_EQ(b.row_text(1), "zb" + std::string(8, ' '));
}

TEST(CellBufferTest, StrikeAndMarksShowInTheText) {
    CellBuffer b({4, 1});
    Style struck;
    struck.strike = true;
    b.put(0, 0, U"ab", struck);
    b.put(2, 0, U"e\u0301", Style{});
    // A struck cell is followed by U+0336 in the row text. The accent shares the cell of its e, so
    // the four cells read a, b, accented e and blank.
    EXPECT_EQ(b.row_text(0), "a\u0336b\u0336e\u0301 ");
    // Filling clears the characters and their strike as well as setting the background, but only
    // in columns 0 and 1.
    b.fill({0, 0, 2, 1}, engine::Color::red());
    EXPECT_EQ(b.row_text(0), "  e\u0301 ");
    EXPECT_EQ(b.at(0, 0).bg, engine::Color::red());
}

TEST(Palette, NearestColoursAndReadableText) {
    using engine::Color;
    EXPECT_EQ(nearest_color(Color{0, 0, 0, 255}, 8), 0);
    EXPECT_EQ(nearest_color(Color{220, 40, 40, 255}, 8), 1);  // the panel's red
    EXPECT_EQ(nearest_color(Color{40, 180, 60, 255}, 8), 2);
    EXPECT_EQ(nearest_color(Color{255, 255, 255, 255}, 8), 7);
    EXPECT_EQ(nearest_color(Color{255, 255, 255, 255}, 16), 15);
    // 256 colours: an oak table finds a brown in the colour cube, not yellow.
    const int oak = nearest_color(Color{0xC8, 0xA1, 0x65, 255}, 256);
    // Indices below 16 are the basic colours, which terminals let users redefine, so the match has
    // to come from the fixed part of the palette.
    EXPECT_GE(oak, 16);
    const Color found = palette_color(oak);
    EXPECT_NEAR(found.r, 0xC8, 25);
    EXPECT_NEAR(found.g, 0xA1, 25);
    EXPECT_NEAR(found.b, 0x65, 25);
    // Black text on a black terminal becomes white; on white it stays black.
    EXPECT_EQ(readable_foreground(Color::black(), Color::black(), 8), 7);
    EXPECT_EQ(readable_foreground(Color::white(), Color::white(), 8), 0);
    EXPECT_EQ(readable_foreground(Color::black(), Color::white(), 8), 0);
    // Red already stands out from black, so it is only mapped to its nearest palette entry and not
    // replaced.
    EXPECT_EQ(readable_foreground(Color::red(), Color::black(), 256),
              nearest_color(Color::red(), 256));
}

// An exact name wins over its folder's "*" entry, which only answers for names that are not
// listed. The Dadi folder has no such entry, so "Dadi/7" finds nothing.
TEST(Sprites, TableLooksAndFolderDefaults) {
    const auto table = SpriteTable::parse(R"({
        "Dadi/3": {"die": 3},
        "Dadi/6": {"die": 6, "color": "#fffff0"},
        "Sfondi/*": {"fill": "#204020"},
        "Sfondi/ardesia": {"fill": "#3C4650"},
        "Musica/on": {"text": "♪ ON", "color": "#00ff00"}
    })");
    ASSERT_NE(table.find("Dadi/3"), nullptr);
    EXPECT_EQ(table.find("Dadi/3")->kind, SpriteLook::Kind::die);
    EXPECT_EQ(table.find("Dadi/3")->face, 3);
    EXPECT_EQ(table.find("Dadi/6")->color, (engine::Color{255, 255, 240, 255}));
    EXPECT_EQ(table.find("Sfondi/ardesia")->color, (engine::Color{0x3C, 0x46, 0x50, 255}));
    EXPECT_EQ(table.find("Sfondi/panno-verde")->color, (engine::Color{0x20, 0x40, 0x20, 255}));
    EXPECT_EQ(table.find("Musica/on")->text, "♪ ON");
    EXPECT_EQ(table.find("Dadi/7"), nullptr);
    EXPECT_EQ(table.find("Other"), nullptr);
}

// Broken JSON, a wrong root, wrong value types, a die face of 7, a five-digit colour and an entry
// without any look all throw the same exception type, so a caller can catch one.
TEST(Sprites, MalformedTablesAreRefused) {
    const char* bad[] = {
        "not json",
        "[1, 2]",
        R"({"Dadi/1": 3})",
        R"({"Dadi/1": {"die": 7}})",
        R"({"Dadi/1": {"die": "one"}})",
        R"({"Sfondi/x": {"fill": "green"}})",
        R"({"Sfondi/x": {"fill": "#12345"}})",
        R"({"Musica/on": {"text": 5}})",
        R"({"Musica/on": {}})",
    };
    for (const char* json : bad)
        EXPECT_THROW(SpriteTable::parse(json), std::invalid_argument) << json;
    // Eight hex digits carry the alpha last: 0x80 is 128.
    const auto see_through = SpriteTable::parse(R"({"Sfondi/x": {"fill": "#ff000080"}})");
    EXPECT_EQ(see_through.find("Sfondi/x")->color, (engine::Color{255, 0, 0, 128}))
        << "a sprite's colour may have an alpha";
}

}  // namespace
}  // namespace pig::frontends
