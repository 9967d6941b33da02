// The renderer draws what the widgets hold, where their rectangles put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/resources.hpp"
#include "frontends/renderer.hpp"
#include "frontends/text.hpp"
#include "log/log.hpp"

namespace pig::frontends {
namespace {

using engine::Color;
using engine::GameObject;
using engine::RectTransform;

// Places a box by its top left corner with y counted downwards, hence the minus sign, since canvas
// y grows upwards. On an 80 by 24 terminal a cell is 10 by 20 units, so at(100, 100, 200, 20)
// starts at column 10, row 5 and covers 20 cells of one row.
RectTransform at(float x, float y, float w, float h) {
    RectTransform r;
    // With both anchors on one point the parent adds nothing to the size, so size_delta is the
    // whole width and height.
    r.anchor_min = r.anchor_max = {0, 1};
    r.pivot = {0, 1};
    r.anchored_position = {x, -y};
    r.size_delta = {w, h};
    return r;
}

// Anchors on opposite corners with a zero size_delta give exactly the parent's size, so the root
// follows the canvas.
RectTransform full() {
    RectTransform r;
    r.anchor_min = {0, 0};
    r.anchor_max = {1, 1};
    r.size_delta = {0, 0};
    return r;
}

GameObject& child(GameObject& parent, const char* name, const RectTransform& r) {
    GameObject& o = parent.add_child(name);
    o.rect() = r;
    return o;
}

// Counts bytes of UTF-8 text. Stepping on by one byte cannot count a pip twice, because the
// continuation bytes of a character never match its first byte.
int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
        ++n;
    return n;
}

// Column of the first cell of row `row` whose character starts `text`.
int column_of(const CellBuffer& b, int row, const std::u32string& text) {
    // Compares cell by cell and not in the row's UTF-8 text, where a byte offset would differ from
    // the column after any character beyond ASCII. The leftmost match wins; a text that is absent
    // or longer than the row gives -1.
    for (int c = 0; c + static_cast<int>(text.size()) <= b.size().columns; ++c) {
        bool all = true;
        for (std::size_t i = 0; i < text.size() && all; ++i)
            all = b.at(c + static_cast<int>(i), row).ch == text[i];
        if (all) return c;
    }
    return -1;
}

class RendererTest : public testing::Test {
  protected:
    // One exact name and one pattern for a whole folder, so that both ways of finding a look are
    // used.
    SpriteTable table() {
        return SpriteTable::parse(R"({"Dadi/5": {"die": 5}, "Sfondi/*": {"fill": "#1F6B3A"}})");
    }

    engine::Engine engine;
    CellBuffer out{CellSize{80, 24}};
};

TEST_F(RendererTest, DrawsTheWidgetsWhereTheirRectanglesAre) {
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    root.add<engine::Image>().sprite = "Sfondi/panno-verde";

    auto& title = child(root, "Title", at(40, 40, 300, 20)).add<engine::Label>();
    title.text = "Pig";
    auto& name = child(root, "Name", at(100, 100, 200, 20)).add<engine::RichLabel>();
    name.text = "*cmp1";
    name.color = Color::red();
    name.strikethrough = true;

    // Column 30, row 15, 18 cells wide. The brackets take two cells, and the four letters leave 12
    // blanks, six on each side.
    GameObject& roll = child(root, "Roll", at(300, 300, 180, 20));
    roll.add<engine::Label>().text = "Roll";
    auto& roll_button = roll.add<engine::Button>();
    GameObject& hold = child(root, "Hold", at(520, 300, 180, 20));
    hold.add<engine::Label>().text = "Hold";
    hold.add<engine::Button>().interactable = false;

    // It would cover the whole top row, so drawing it by mistake would show in the text search
    // below.
    GameObject& hidden = child(root, "Hidden", at(0, 0, 800, 20));
    hidden.add<engine::Label>().text = "never shown";
    hidden.set_active(false);

    auto& dd = child(root, "Lingua", at(300, 100, 240, 20)).add<engine::Dropdown>();
    dd.options = {"ITALIANO", "DEUTSCH"};
    dd.set_value(1, false);
    auto& tg = child(root, "Filigrana", at(300, 140, 40, 20)).add<engine::Toggle>();
    tg.set_is_on(true, false);

    // Column 6, row 13, and 11 by 6 cells, the size the die face test uses for its pips.
    GameObject& die = child(root, "Dado", at(60, 260, 110, 120));
    die.add<engine::Image>().sprite = "Dadi/5";

    // The focus is set before the draw, as the highlight is read from the cells that this draw
    // fills.
    engine.set_focus(&roll_button);
    SceneRenderer r(table());
    r.draw(engine, out);

    // Background fill from the folder's look.
    EXPECT_EQ(out.at(0, 0).bg, (Color{0x1F, 0x6B, 0x3A, 255}));
    // Title: canvas (40, 40 from the top) is column 4, row 2.
    EXPECT_EQ(column_of(out, 2, U"Pig"), 4);
    // The rich label keeps its colour and strike-through.
    const int nc = column_of(out, 5, U"*cmp1");
    // Stops the test here if the text is missing, because nc is used as a cell index next.
    ASSERT_EQ(nc, 10);
    EXPECT_EQ(out.at(nc, 5).style.fg, Color::red());
    EXPECT_TRUE(out.at(nc, 5).style.strike);
    // Button captions are centred between the brackets; the focused one is reversed, the one
    // that cannot be pressed is dimmed and is no target.
    const std::string row15 = out.row_text(15);
    EXPECT_NE(row15.find("[      Roll      ]"), std::string::npos) << row15;
    EXPECT_TRUE(out.at(column_of(out, 15, U"Roll"), 15).style.reverse);
    EXPECT_TRUE(out.at(column_of(out, 15, U"Hold"), 15).style.dim);
    EXPECT_FALSE(out.at(column_of(out, 15, U"Hold"), 15).style.reverse);
    EXPECT_EQ(out.text().find("never shown"), std::string::npos);
    // Drop-down shows its selection, the switch its state.
    EXPECT_NE(out.row_text(5).find("◀ DEUTSCH ▶"), std::string::npos) << out.row_text(5);
    EXPECT_EQ(column_of(out, 7, U"[x]"), 30);
    // The die shows five pips inside its border.
    EXPECT_EQ(count(out.text(), "●"), 5);
    EXPECT_EQ(out.at(6, 13).ch, U'┌');

    // Targets in drawing order, with the cells they cover.
    const auto& t = r.targets();
    // Roll, the drop-down and the switch. Hold is left out because it is not interactable, and
    // plain labels and pictures are not targets. The size is asserted before the entries are
    // indexed.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].item.widget.get(), &roll_button);
    EXPECT_EQ(t[0].cells, (CellRect{30, 15, 18, 1}));
    EXPECT_EQ(t[1].item.kind, Interactive::Kind::dropdown);
    EXPECT_EQ(t[2].item.kind, Interactive::Kind::toggle);
}

TEST_F(RendererTest, FollowsTheTerminalSize) {
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    // The corner lies at 700 of 800 and 440 of 480, that is at 7/8 of the width and 11/12 of the
    // height, fractions that give whole cells at all three sizes: column 70, row 22 at 80 by 24,
    // and column 140, row 44 at 160 by 48.
    child(root, "Corner", at(700, 440, 100, 40)).add<engine::Label>().text = "end";
    SceneRenderer r;
    for (const CellSize size : {CellSize{80, 24}, CellSize{120, 36}, CellSize{160, 48}}) {
        out.resize(size);
        r.draw(engine, out);
        // The bottom right corner of the canvas stays the terminal's.
        const int col = size.columns * 7 / 8;
        const int first_row = size.rows * 11 / 12;
        bool found = false;
        // The label's box is two, three or four rows high depending on the terminal, so the text
        // may stand on any of them; only its column is fixed.
        for (int row = first_row; row < size.rows; ++row)
            found = found || column_of(out, row, U"end") == col;
        EXPECT_TRUE(found) << size.columns << "x" << size.rows << "\n" << out.text();
    }
}

struct DieCase {
    int face;
    CellRect cells;
    int pips;
    char32_t digit;  // shown instead of pips in too small a space
};

TEST(DieFace, PipsForEveryFaceAndADigitWhenSmall) {
    // Five by five cells still hold six pips, while four by two fall back to the digit. A value
    // that is no face, such as 9, gives a question mark even with room to spare.
    const DieCase cases[] = {
        {1, {0, 0, 11, 6}, 1, 0}, {2, {0, 0, 11, 6}, 2, 0},   {3, {0, 0, 11, 6}, 3, 0},
        {4, {0, 0, 11, 6}, 4, 0}, {5, {0, 0, 11, 6}, 5, 0},   {6, {0, 0, 11, 6}, 6, 0},
        {6, {2, 1, 5, 5}, 6, 0},  {4, {0, 0, 4, 2}, 0, U'4'}, {9, {0, 0, 11, 6}, 0, U'?'},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, larger than any of the dice, so that anything drawn past the
        // die's edge lands on a blank cell and is seen.
        CellBuffer b({20, 8});
        draw_die(b, c.cells, c.face, Color::white(), Color::black());
        EXPECT_EQ(count(b.text(), "●"), c.pips) << "face " << c.face << "\n" << b.text();
        if (c.digit) {
            EXPECT_NE(b.text().find(encode_utf8(std::u32string(1, c.digit))), std::string::npos);
        }
        // Nothing outside the die's cells.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 20; ++x)
                if (!c.cells.contains(x, y)) {
                    ASSERT_EQ(b.at(x, y).ch, U' ');
                    ASSERT_EQ(b.at(x, y).bg, Color::black());
                }
    }
}

TEST_F(RendererTest, AMissingPictureIsLoggedOnceAndNotDrawn) {
    std::vector<std::string> errors;
    log::set_log_capture([&](log::LogLevel l, std::string_view line) {
        // The line comes as a view, so it is copied into a string to be kept after the call.
        if (l == log::LogLevel::error) errors.emplace_back(line);
    });
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    root.add<engine::Image>().sprite = "Nowhere/picture";
    SceneRenderer r(table());
    r.draw(engine, out);
    // The second draw meets the same missing picture again and must add no further line.
    r.draw(engine, out);
    // The capture refers to the local errors, so it has to be taken off before the test returns.
    // For the same reason no ASSERT, which would return early, may stand above this line.
    log::set_log_capture({});
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [](const std::string& e) { return e.find("Nowhere/picture") != e.npos; }),
        1);
    EXPECT_EQ(out.at(0, 0).bg, Color::black());
}

TEST_F(RendererTest, LongTextsWrapInsideTheirRectangle) {
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    // Twelve columns decide the breaks: "Match over." takes 11 and has no room for "Press", "Press
    // space" takes 11 and has no room for "to", and "to continue." fits exactly.
    auto& l = child(root, "Board", at(100, 200, 120, 60)).add<engine::Label>();
    l.text = "Match over. Press space to continue.";
    SceneRenderer r;
    r.draw(engine, out);
    // 12 columns wide, 3 rows high from row 10.
    EXPECT_EQ(column_of(out, 10, U"Match over."), 10);
    EXPECT_EQ(column_of(out, 11, U"Press space"), 10);
    EXPECT_EQ(column_of(out, 12, U"to continue."), 10);
}

// A window over the screen: its background hides what lies under it, whatever kind of
// picture it is, and while it is shown only what is drawn from it onwards can be pressed.
TEST_F(RendererTest, AWindowIsOpaqueAndTheOnlyTargetsAreItsOwn) {
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    GameObject& menu = child(root, "Menu", at(0, 0, 800, 480));
    // The items stand on rows 0, 2, 4, 6, 8 and 10. Row 0 stays clear of the window and the other
    // five run beneath it, with their centred captions wholly within its columns.
    for (int i = 0; i < 6; ++i) {
        auto& o = child(menu, "Item", at(0, 40.0f * static_cast<float>(i), 800, 20));
        o.add<engine::Label>().text = "UNDERNEATH UNDERNEATH UNDERNEATH UNDERNEATH";
        o.add<engine::Button>();
    }
    struct Case {
        const char* sprite;
        Color color;
    } cases[] = {
        {"", Color::white()},                   // a plain fill
        {"Finestre/sfondo", Color::white()},    // a picture the table has no look for
        {"Terminale/cornice", Color::white()},  // a picture drawn as glyphs
        {"", Color{10, 10, 10, 128}},           // half transparent still covers the text
    };
    for (const auto& c : cases) {
        // Added to the root after the menu, so it is drawn later and lies on top.
        GameObject& window = child(root, "Finestra", at(100, 20, 600, 200));
        auto& bg = window.add<engine::Image>();
        bg.sprite = c.sprite;
        bg.color = c.color;
        auto& ok = child(window, "OK", at(250, 150, 100, 20)).add<engine::Button>();
        child(window, "Testo", at(20, 20, 560, 20)).add<engine::Label>().text = "Your name?";
        // Only the frame picture has a look here, so "Finestre/sfondo" is a picture the renderer
        // cannot find, and the window must hide the menu all the same.
        SceneRenderer r(SpriteTable::parse(R"({"Terminale/cornice": {"text": "#"}})"));
        r.set_windows({"Root/Finestra"});
        r.draw(engine, out);
        const std::string text = out.text();
        // Rows 1 to 10, columns 10 to 69 belong to the window.
        for (int row = 1; row <= 10; ++row) {
            const std::string line = out.row_text(row);
            // Decoded first, so that 10 and 60 count characters and not bytes; a glyph of several
            // bytes would otherwise shift the slice.
            EXPECT_EQ(decode_utf8(line).substr(10, 60).find(U"UNDER"), std::u32string::npos)
                << c.sprite << " row " << row << "\n"
                << text;
        }
        EXPECT_NE(text.find("Your name?"), std::string::npos) << text;
        EXPECT_NE(out.row_text(0).find("UNDERNEATH UNDERNEATH"), std::string::npos)
            << "above the window the screen shows";
        ASSERT_EQ(r.targets().size(), 1u) << c.sprite;
        EXPECT_EQ(r.targets()[0].item.widget.get(), &ok);
        EXPECT_EQ(r.top_window(), &window);

        // The same renderer draws again, which shows that neither the targets nor the top window
        // are left over from the previous draw.
        window.set_active(false);
        r.draw(engine, out);
        EXPECT_EQ(r.targets().size(), 6u) << "hidden, the window holds nothing back";
        EXPECT_EQ(r.top_window(), nullptr);
        // The next case adds a window with the same name and path, so this one is removed first.
        // The step has zero length, so no time passes for the scene.
        engine.destroy(window);
        engine.step(0);
    }
}

TEST_F(RendererTest, TheFocusedFieldShowsItsCaretAndScrollsToKeepItInView) {
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    // Ten cells from column 10 on row 5.
    auto& field = child(root, "Nome", at(100, 100, 100, 20)).add<engine::InputField>();
    field.placeholder = "Name";
    SceneRenderer r;
    r.draw(engine, out);
    EXPECT_EQ(column_of(out, 5, U"Name"), 10) << "the placeholder while nobody types";
    EXPECT_TRUE(out.at(10, 5).style.dim);

    field.text = "Zoë";
    field.focus();
    r.draw(engine, out);
    // Three characters fill columns 10 to 12 and the caret's underscore stands in column 13. The ë
    // is two bytes but one cell, so a caret placed by bytes would be one column off.
    EXPECT_EQ(column_of(out, 5, U"Zoë_"), 10) << out.row_text(5);
    EXPECT_TRUE(out.at(10, 5).style.reverse) << "the focused field is highlighted";
    EXPECT_FALSE(out.at(13, 5).style.reverse) << "the caret stands out of it";

    field.set_caret(1);  // before "o"
    r.draw(engine, out);
    EXPECT_EQ(column_of(out, 5, U"Zoë"), 10);
    EXPECT_EQ(out.at(13, 5).ch, U' ') << "no underscore inside the text";
    // Within a reversed field the caret is the one cell that is not reversed.
    EXPECT_FALSE(out.at(11, 5).style.reverse) << "the caret is on the o";
    EXPECT_TRUE(out.at(10, 5).style.reverse);

    // Ten cells wide: a longer text scrolls so that the caret at its end stays inside.
    field.text = "abcdefghijklmnop";
    // The caret after 16 letters needs a cell of its own, so nine letters remain in view: the
    // first one shown is 16 - 9 = 7, the letter h.
    field.set_caret(field.text.size());
    r.draw(engine, out);
    EXPECT_EQ(column_of(out, 5, U"hijklmnop_"), 10) << out.row_text(5);
    // Moving the caret back to the start must scroll the view back as well.
    field.set_caret(0);
    r.draw(engine, out);
    EXPECT_EQ(column_of(out, 5, U"abcdefghij"), 10) << out.row_text(5);
    EXPECT_FALSE(out.at(10, 5).style.reverse);
}

TEST(FieldView, TheCaretCellStaysInsideTheWidth) {
    struct Case {
        std::u32string text;
        std::size_t caret;
        int width;
        // Index of the first character shown, while col counts cells from the left edge of the
        // field. The two units differ for wide characters.
        std::size_t first;
        int col;
    } cases[] = {
        {U"abc", 3, 10, 0, 3},   {U"abc", 1, 10, 0, 1},   {U"abcdef", 6, 4, 3, 3},
        {U"abcdef", 2, 4, 0, 2}, {U"日本語", 3, 5, 1, 4}, {U"", 0, 1, 0, 0},
    };
    // With "abcdef", caret 6 and width 4, the caret takes the last cell, so the view starts at 6 -
    // 3 = 3. The three Japanese characters are two cells each: the caret would stand at cell 6 of
    // 5, and dropping one character brings it to 4. An empty text in one cell keeps the caret at
    // 0.
    for (const auto& c : cases) {
        const auto v = field_view(c.text, c.caret, c.width);
        EXPECT_EQ(v.first, c.first) << encode_utf8(c.text) << " caret " << c.caret;
        EXPECT_EQ(v.caret_col, c.col) << encode_utf8(c.text) << " caret " << c.caret;
    }
}

// The online screens' pictures have looks in the table the terminal ships; the notice
// panel's handle takes its image's colour (red for news, white otherwise).
TEST_F(RendererTest, TheOnlinePicturesAreVisibleAndTheHandleShowsItsColour) {
    engine::Resources::set_root(PIG_SOURCE_DIR "/assets");
    SceneRenderer r(SpriteTable::load());
    for (const char* sprite : {"Online/AmicoOnline", "Online/AmicoOffline", "Online/Maniglia"})
        EXPECT_NE(r.sprites().find(sprite), nullptr) << sprite;
    GameObject& root = engine.create_object("Root");
    root.rect() = full();
    auto& handle = child(root, "Maniglia", at(400, 0, 20, 20)).add<engine::Image>();
    handle.sprite = "Online/Maniglia";
    // Both colours go through one renderer and one image, so the second draw has to pick up the
    // change.
    for (const Color c : {Color::red(), Color::white()}) {
        handle.color = c;
        r.draw(engine, out);
        const Cell& cell = out.at(40, 0);
        // A foreground colour on a blank cell would not be seen, so the glyph is checked along
        // with it.
        EXPECT_NE(cell.ch, U' ') << "the handle is drawn";
        EXPECT_EQ(cell.style.fg, c);
    }
}

}  // namespace
}  // namespace pig::frontends
