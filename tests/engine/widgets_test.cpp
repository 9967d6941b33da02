/*
 * Checks the event type, the clickable and editable widgets and the rectangle offsets without a
 * window. The widget tests build a fresh Engine, add a widget to one of its objects, drive it, and
 * compare its state with what the subscribed handlers recorded in local variables. Clicks and
 * value changes are checked straight after the call. Keys and characters are queued through the
 * engine's input and checked after the step that hands them to the focused field.
 */
#include "engine/widgets.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/event.hpp"

using namespace pig::engine;

TEST(EventTest, ARaiseWorksOnTheListAsItWasWhenItBegan) {
    Event<int> ev;
    std::vector<std::string> calls;
    // Declared before the first handler, which captures it by reference; the real token is stored
    // before the raise reads it.
    Event<int>::Token second = 0;
    const auto first = ev.subscribe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        ev.unsubscribe(second);
        // Both changes are made in the middle of raise(1) and must not affect it: "second 1" is
        // still called and nothing "late" is. They count from the next raise on.
        ev.subscribe([&](int w) { calls.push_back("late " + std::to_string(w)); });
    });
    second = ev.subscribe([&](int v) { calls.push_back("second " + std::to_string(v)); });
    ev.raise(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1"}));
    calls.clear();
    // Without this, raise(2) would call the first handler again and add one more late handler.
    // What remains is the single late one, which also shows that the removal of the second took
    // hold.
    ev.unsubscribe(first);
    ev.raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"late 2"}));
}

TEST(WidgetsTest, ButtonsPressOnlyWhenInteractableAndShown) {
    Engine e;
    GameObject& o = e.create_object("b");
    auto& b = o.add<Button>();
    int clicks = 0;
    b.on_click.subscribe([&] { ++clicks; });
    EXPECT_TRUE(b.click());
    b.interactable = false;
    EXPECT_FALSE(b.click());
    // Restored so that the next refusal can come only from the inactive object.
    b.interactable = true;
    o.set_active(false);
    EXPECT_FALSE(b.click());
    EXPECT_EQ(clicks, 1);
}

TEST(WidgetsTest, DropdownAndToggleNotifyOnChangesOnly) {
    Engine e;
    GameObject& o = e.create_object("w");
    auto& d = o.add<Dropdown>();
    d.options = {"ITALIANO", "ENGLISH", "GERMAN"};
    std::vector<int> seen;
    d.on_value_changed.subscribe([&](int v) { seen.push_back(v); });
    d.set_value(2);
    d.set_value(2);
    d.set_value(9);  // clamped to the last option: no change
    // The false argument changes the value silently: the selection moves to option 0, while the
    // recorded list keeps its single 2.
    d.set_value(0, false);
    EXPECT_EQ(seen, (std::vector<int>{2}));
    EXPECT_EQ(*d.selected(), "ITALIANO");
    auto& t = o.add<Toggle>();
    int flips = 0;
    t.on_value_changed.subscribe([&](bool) { ++flips; });
    // The click turns the toggle on, so the set_is_on(true) after it changes nothing and flips
    // stays at 1.
    t.click();
    t.set_is_on(true);
    EXPECT_TRUE(t.is_on());
    EXPECT_EQ(flips, 1);
}

TEST(WidgetsTest, AFocusedFieldTakesTypedTextThroughTheFrame) {
    Engine e;
    auto& f = e.create_object("name").add<InputField>();
    f.character_limit = 4;
    std::string ended;
    f.on_end_edit.subscribe([&](const std::string& s) { ended = s; });
    f.focus();
    // Five characters arrive in one frame against a limit of 4. "Zoë!" is four characters but five
    // bytes in UTF-8, so a limit counted in bytes would already drop the "!".
    for (char32_t c : std::u32string(U"Zoë!x")) e.input().inject_char(c);
    e.step(1.0f / 60);
    EXPECT_EQ(f.text, "Zoë!") << "the limit counts characters, not bytes";
    // Two presses remove "!" and then both bytes of "ë", leaving "Zo".
    e.input().inject_key(Key::Backspace);
    e.input().inject_key(Key::Backspace);
    e.step(1.0f / 60);
    EXPECT_EQ(f.text, "Zo");
    e.input().inject_char(U'\x07');  // control characters are not text
    e.input().inject_key(Key::Enter);
    e.step(1.0f / 60);
    EXPECT_EQ(ended, "Zo");
    EXPECT_FALSE(f.focused());
    e.input().inject_char(U'q');
    e.step(1.0f / 60);
    EXPECT_EQ(f.text, "Zo") << "no focus, no typing";
}

// Keys typed into a focused field, one row per edit: the text and the caret (a byte offset)
// afterwards. "é" and "ë" take two bytes, "𝄞" four.
TEST(WidgetsTest, TheCaretMovesAndEditsByWholeCodePoints) {
    struct Row {
        const char* what;
        std::string start;
        std::vector<KeyPress> keys;
        std::string text;
        std::size_t caret;
    };
    const auto ch = [](char32_t c) { return KeyPress{Key::Character, c}; };
    const KeyPress left{Key::Left}, right{Key::Right}, home{Key::Home}, end{Key::End},
        del{Key::Delete}, back{Key::Backspace};
    // Every row starts with the caret after the text, where focus() puts it. For "a𝄞b", six bytes
    // long, two lefts take the caret from 6 to 5 to 1, and the typed X leaves it at 2. That result
    // is four characters, just within the limit set below.
    const Row rows[] = {
        {"typing appends at the end", "ab", {ch(U'c')}, "abc", 3},
        {"insert after moving left", "ab", {left, ch(U'X')}, "aXb", 2},
        {"left over a two-byte letter", "aé", {left, ch(U'X')}, "aXé", 2},
        {"left over a four-byte sign", "a𝄞b", {left, left, ch(U'X')}, "aX𝄞b", 2},
        {"home then type", "bc", {home, ch(U'a')}, "abc", 1},
        {"end after home", "bc", {home, end, ch(U'd')}, "bcd", 3},
        {"backspace removes the whole code point before", "xé", {back}, "x", 1},
        {"backspace in the middle", "a𝄞b", {left, back}, "ab", 1},
        {"backspace at the start does nothing", "ab", {home, back}, "ab", 0},
        {"delete removes the code point after", "ëa", {home, del}, "a", 0},
        {"delete at the end does nothing", "ab", {del}, "ab", 2},
        {"right at the end stays", "a", {right, right}, "a", 1},
        {"left at the start stays", "a", {home, left}, "a", 0},
        {"right steps over a whole code point", "é!", {home, right, ch(U'-')}, "é-!", 3},
        {"a space is text", "a", {KeyPress{Key::Space}}, "a ", 2},
        {"control characters are not text", "a", {ch(U'\x07'), ch(U'\x7F'), ch(U'\u0085')}, "a", 1},
        {"the limit holds wherever the caret is", "abcd", {home, ch(U'X')}, "abcd", 0},
    };
    for (const auto& r : rows) {
        Engine e;
        auto& f = e.create_object("field").add<InputField>();
        f.character_limit = 4;
        f.text = r.start;
        f.focus();
        // All keys of a row are queued before the single step, so the field has to apply them in
        // order within one frame.
        for (const auto& k : r.keys) e.input().inject_key(k);
        e.step(1.0f / 60);
        EXPECT_EQ(f.text, r.text) << r.what;
        EXPECT_EQ(f.caret(), r.caret) << r.what;
        EXPECT_TRUE(f.focused()) << r.what;
    }
}

TEST(WidgetsTest, TheCaretStaysOnACodePointWhenTheTextChangesUnderIt) {
    Engine e;
    auto& f = e.create_object("field").add<InputField>();
    f.text = "héllo";
    f.set_caret(2);  // inside "é": back to its first byte
    EXPECT_EQ(f.caret(), 1u);
    f.set_caret(6);
    // The text is assigned with no call that places the caret, so caret() itself must cope with an
    // old position of 6 in a text of 3 bytes.
    f.text = "hé";  // shorter: the caret is at the end
    EXPECT_EQ(f.caret(), 3u);
    // Moved off the end first, so that the effect of focus() can be seen.
    f.set_caret(1);
    f.focus();  // the focus puts the caret after the text
    EXPECT_EQ(f.caret(), 3u);
}

TEST(WidgetsTest, APastedLineEndsTheEditAndEscapeLeavesWithoutEndingIt) {
    Engine e;
    auto& f = e.create_object("field").add<InputField>();
    std::vector<std::string> ended;
    f.on_end_edit.subscribe([&](const std::string& s) { ended.push_back(s); });
    f.focus();
    // The newline acts like Enter: it raises on_end_edit with "Ann" and drops the focus, so the X
    // queued behind it in the same frame is lost.
    for (char32_t c : std::u32string(U"Ann\nX")) e.input().inject_char(c);
    e.step(1.0f / 60);
    EXPECT_EQ(f.text, "Ann") << "what follows the line's end is not typed in";
    EXPECT_EQ(ended, std::vector<std::string>{"Ann"});
    EXPECT_FALSE(f.focused());

    // Focus puts the caret back at the end, so the "a" makes "Anna". Escape keeps that edit but
    // drops the focus, and the "b" after it goes nowhere.
    f.focus();
    e.input().inject_char(U'a');
    e.input().inject_key(Key::Escape);
    e.input().inject_char(U'b');
    e.step(1.0f / 60);
    EXPECT_EQ(f.text, "Anna");
    EXPECT_FALSE(f.focused());
    EXPECT_EQ(ended.size(), 1u) << "Escape is no confirmation";
}

TEST(WidgetsTest, RectOffsetsRoundTrip) {
    RectTransform r;
    r.pivot = {0, 1};
    // The size is the maximum minus the minimum on each axis, 110 - 10 = 100 and 70 - 20 = 50, and
    // both corners must read back unchanged with the pivot off the centre.
    r.set_offsets({10, 20}, {110, 70});
    EXPECT_EQ(r.size_delta, (Vec2{100, 50}));
    EXPECT_EQ(r.offset_min(), (Vec2{10, 20}));
    EXPECT_EQ(r.offset_max(), (Vec2{110, 70}));
}
