#include "engine/widgets.hpp"

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/event.hpp"

using namespace pig::engine;

TEST(EventTest, ARaiseWorksOnTheListAsItWasWhenItBegan) {
    Event<int> ev;
    std::vector<std::string> calls;
    Event<int>::Token second = 0;
    const auto first = ev.subscribe([&](int v) {
        calls.push_back("first " + std::to_string(v));
        ev.unsubscribe(second);
        ev.subscribe([&](int w) { calls.push_back("late " + std::to_string(w)); });
    });
    second = ev.subscribe([&](int v) { calls.push_back("second " + std::to_string(v)); });
    ev.raise(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1"}));
    calls.clear();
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
    d.set_value(0, false);
    EXPECT_EQ(seen, (std::vector<int>{2}));
    EXPECT_EQ(*d.selected(), "ITALIANO");
    auto& t = o.add<Toggle>();
    int flips = 0;
    t.on_value_changed.subscribe([&](bool) { ++flips; });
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
    for (char32_t c : std::u32string(U"Zoë!x")) e.input().inject_char(c);
    e.step(1.0f / 60);
    EXPECT_EQ(f.text, "Zoë!") << "the limit counts characters, not bytes";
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

TEST(WidgetsTest, RectOffsetsRoundTrip) {
    RectTransform r;
    r.pivot = {0, 1};
    r.set_offsets({10, 20}, {110, 70});
    EXPECT_EQ(r.size_delta, (Vec2{100, 50}));
    EXPECT_EQ(r.offset_min(), (Vec2{10, 20}));
    EXPECT_EQ(r.offset_max(), (Vec2{110, 70}));
}
