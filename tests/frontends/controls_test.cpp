// Keys and clicks reach the widgets the player saw.
#include "frontends/controls.hpp"

#include <curses.h>
#include <gtest/gtest.h>

#include "frontends/keys.hpp"
#include "frontends/terminal_app.hpp"
#include "frontends/terminal_config.hpp"

namespace pig::frontends {
namespace {

using engine::GameObject;

constexpr float kFrame = 1.0f / 60;

// Places a widget by its top left corner, measured from the parent's top left corner. The engine's
// y axis points up, hence the minus sign. On a canvas of 800 by 480 shown in 80 by 24 cells, one
// cell is 10 by 20 units, so x 300 and y 100 mean column 30, row 5.
engine::RectTransform at(float x, float y, float w, float h) {
    engine::RectTransform r;
    r.anchor_min = r.anchor_max = {0, 1};
    r.pivot = {0, 1};
    r.anchored_position = {x, -y};
    r.size_delta = {w, h};
    return r;
}

// Remembers what the pointer did in the last frame.
class PointerProbe : public engine::Behaviour {
  public:
    bool down = false;
    std::optional<engine::Vec2> where;

  protected:
    // Runs inside engine.step, so both fields describe the latest step only and must be read
    // before the next one.
    void update() override {
        down = engine().input().pointer_down();
        where = engine().input().pointer_position();
    }
};

class ControlsTest : public testing::Test {
  protected:
    // The order in which the widgets are created matters: it is the drawing order that the focus
    // tests expect. It differs from the order on the screen, where the roll button lies below the
    // dropdown, the switch and the field.
    void SetUp() override {
        GameObject& root = engine.create_object("Partita");
        // Anchors at opposite corners and no extra size make the root fill the canvas, so the
        // children's positions count from the corner of the screen.
        root.rect().anchor_min = {0, 0};
        root.rect().anchor_max = {1, 1};
        root.rect().size_delta = {0, 0};
        probe = &root.add<PointerProbe>();
        roll = &button(root, "Tira", at(300, 300, 180, 20), rolls);
        hold = &button(root, "Tieni", at(520, 300, 180, 20), holds);
        GameObject& d = root.add_child("Lingua");
        d.rect() = at(300, 100, 240, 20);
        dropdown = &d.add<engine::Dropdown>();
        dropdown->options = {"A", "B", "C"};
        GameObject& t = root.add_child("Filigrana");
        t.rect() = at(300, 140, 40, 20);
        toggle = &t.add<engine::Toggle>();
        GameObject& f = root.add_child("Nome");
        f.rect() = at(300, 180, 240, 20);
        field = &f.add<engine::InputField>();
        // The controls know only the targets they were handed, so a first drawing is needed before
        // a test can click or move the focus.
        redraw();
    }

    engine::Button& button(GameObject& parent, const char* name, const engine::RectTransform& r,
                           int& counter) {
        GameObject& o = parent.add_child(name);
        o.rect() = r;
        auto& b = o.add<engine::Button>();
        // The handler keeps a reference to the counter, which therefore has to exist for as long
        // as the button can be pressed.
        b.on_click.subscribe([&counter] { ++counter; });
        return b;
    }

    // What the terminal does after every frame: draw, then hand the targets to the controls.
    void redraw() {
        renderer.draw(engine, out);
        controls.set_targets(renderer.targets(), out.size());
    }
    // The step comes first because it delivers what the controls queued, such as a tap or typed
    // characters. The drawing then shows the result and renews the targets.
    void frame() {
        engine.step(kFrame);
        redraw();
    }

    int rolls = 0, holds = 0, backs = 0;
    // Declared before the controls, which are built with a reference to it. Members are destroyed
    // in reverse order, so the engine also outlives them.
    engine::Engine engine;
    PointerProbe* probe = nullptr;
    engine::Button* roll = nullptr;
    engine::Button* hold = nullptr;
    engine::Dropdown* dropdown = nullptr;
    engine::Toggle* toggle = nullptr;
    engine::InputField* field = nullptr;
    SceneRenderer renderer;
    CellBuffer out{CellSize{80, 24}};
    // The roll list starts with a name that no object has, so the roll tests pass only if the next
    // name is tried. Names may be a path or a plain object name. The third list holds buttons that
    // the arrows press.
    Controls controls{engine,
                      KeyBindings{{"Nowhere", "Partita/Tira"}, {"Tieni"}, {"Partita/Musica"}},
                      [this] { ++backs; }};
};

TEST_F(ControlsTest, RollAndHoldPressTheirButtonsOnlyWhenTheyCanBePressed) {
    controls.roll();
    controls.hold();
    EXPECT_EQ(rolls, 1);
    EXPECT_EQ(holds, 1);
    // There is no redraw after this, so roll() has to look at the button's present state and not
    // at the targets of the last drawing.
    roll->interactable = false;  // the controller locked the buttons
    controls.roll();
    EXPECT_EQ(rolls, 1);
    // The button is made usable again but hidden, so that being inactive is by itself the reason
    // for the refusal.
    roll->game_object().set_active(false);
    roll->interactable = true;
    controls.roll();
    EXPECT_EQ(rolls, 1);
}

TEST_F(ControlsTest, EnterTapsWithoutFocusAndPressesTheFocusedWidget) {
    controls.enter();
    frame();
    EXPECT_TRUE(probe->down);
    EXPECT_EQ(rolls, 0);
    frame();
    EXPECT_FALSE(probe->down);  // a tap lasts one frame

    // With nothing focused, next() starts at the first target. Enter then presses that widget
    // instead of tapping, which is why the probe sees no pointer in that frame.
    controls.next();  // the first target in drawing order: roll
    EXPECT_EQ(engine.focus(), roll);
    controls.enter();
    frame();
    EXPECT_EQ(rolls, 1);
    EXPECT_FALSE(probe->down);
    controls.tap();  // space always taps
    frame();
    EXPECT_TRUE(probe->down);
}

TEST_F(ControlsTest, FocusWalksTheTargetsInDrawingOrderAndWraps) {
    const std::vector<engine::Behaviour*> order = {roll, hold, dropdown, toggle, field};
    for (auto* expected : order) {
        controls.next();
        EXPECT_EQ(engine.focus(), expected);
    }
    controls.next();
    EXPECT_EQ(engine.focus(), roll);
    controls.previous();
    EXPECT_EQ(engine.focus(), field);
    // A widget that cannot be pressed is skipped.
    hold->interactable = false;
    // The walk uses the targets of the last drawing, so the locked button is left out only after a
    // new one.
    redraw();
    engine.set_focus(roll);
    controls.next();
    EXPECT_EQ(engine.focus(), dropdown);
}

TEST_F(ControlsTest, LeftAndRightChangeTheFocusedDropdownAndSwitch) {
    // Three options starting at 0: right gives 1, 2 and then 0, left goes back to 2, and Enter
    // steps on from 2 to 0.
    engine.set_focus(dropdown);
    std::vector<int> changes;
    dropdown->on_value_changed.subscribe([&](int v) { changes.push_back(v); });
    controls.right();
    controls.right();
    controls.right();  // wraps to the first
    controls.left();   // and back to the last
    EXPECT_EQ(changes, (std::vector<int>{1, 2, 0, 2}));
    controls.enter();  // Enter steps to the next option
    EXPECT_EQ(dropdown->value(), 0);

    // Each arrow changes the switch, whichever way it points.
    engine.set_focus(toggle);
    std::vector<bool> flips;
    toggle->on_value_changed.subscribe([&](bool on) { flips.push_back(on); });
    controls.right();
    controls.right();
    controls.left();
    controls.left();
    EXPECT_EQ(flips, (std::vector<bool>{true, false, true, false}));
    // The four arrows ended with the switch off, so one press of Enter turns it on.
    controls.enter();
    EXPECT_TRUE(toggle->is_on());
    toggle->interactable = false;
    controls.right();
    EXPECT_TRUE(toggle->is_on()) << "a switch that cannot be used stays";

    // On a button left and right move the focus instead.
    engine.set_focus(hold);
    // This button is not in the list of value buttons, so the arrow is free to move the focus,
    // here back to the target before it.
    controls.left();
    EXPECT_EQ(engine.focus(), roll);
}

// A button that shows a value (the music's on and off) is changed by the arrows like a switch.
TEST_F(ControlsTest, LeftAndRightPressAButtonBoundAsAValue) {
    int presses = 0;
    engine::Button& musica =
        button(*engine.find("Partita"), "Musica", at(300, 220, 140, 20), presses);
    // The button was added after SetUp had drawn, so it becomes a target only with this drawing.
    redraw();
    engine.set_focus(&musica);
    controls.right();
    controls.left();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(engine.focus(), &musica) << "the focus stays on the value";
    musica.interactable = false;
    redraw();
    controls.right();
    EXPECT_EQ(presses, 2) << "a button that cannot be pressed now is not pressed";
}

TEST_F(ControlsTest, AClickPressesWhatIsUnderItAndTapsThere) {
    // Roll covers columns 30..47 of row 15.
    controls.click(35, 15);
    frame();
    EXPECT_EQ(rolls, 1);
    EXPECT_TRUE(probe->down);
    ASSERT_TRUE(probe->where);
    // The tap lands in the middle of the cell: column 35 gives (35 + 0.5) * 10 = 355. Rows count
    // from the top and y from the bottom, so row 15 gives 480 - 15.5 * 20 = 170.
    EXPECT_NEAR(probe->where->x, 355, 0.01);
    EXPECT_NEAR(probe->where->y, 480 - 15.5f * 20, 0.01);
    controls.click(5, 5);  // nothing there: only the tap
    frame();
    EXPECT_EQ(rolls, 1);
    EXPECT_TRUE(probe->down);
    // The switch covers columns 30 to 33 of row 7. It changes during the click itself, without
    // waiting for a frame.
    controls.click(31, 7);  // the switch
    EXPECT_TRUE(toggle->is_on());
}

TEST_F(ControlsTest, ATextFieldTakesTheTypedKeys) {
    // The field starts at y 180, which is row 9, and covers columns 30 to 53. Typing begins with
    // the click, so characters can follow before any frame has run.
    controls.click(35, 9);  // the field: it takes the focus
    EXPECT_TRUE(controls.typing());
    // Characters come as whole code points while the field's text is UTF-8, so the ü arrives in
    // one call and is stored as two bytes.
    for (char32_t c : std::u32string(U"Jü")) controls.character(c);
    controls.character(U' ');
    controls.character(U'q');
    frame();
    EXPECT_EQ(field->text, "Jü q");
    controls.backspace();
    frame();
    EXPECT_EQ(field->text, "Jü ");
    controls.enter();  // ends the editing
    frame();
    EXPECT_FALSE(controls.typing());
    EXPECT_EQ(backs, 0);
}

TEST_F(ControlsTest, TheArrowsHomeEndAndDeleteEditAtTheCaretWhileTyping) {
    field->text = "ac";
    controls.click(35, 9);
    // The click leaves the caret at the end of \"ac\". One step left puts it between the letters,
    // so the b makes \"abc\".
    controls.left();
    controls.character(U'b');
    frame();
    EXPECT_EQ(field->text, "abc");
    // All four edits run in one frame and must keep their order: the caret goes to the start, the
    // a is deleted, the caret goes to the end and the d is added, giving \"bcd\".
    controls.home();
    controls.delete_forward();
    controls.end();
    controls.character(U'd');
    frame();
    EXPECT_EQ(field->text, "bcd");
    EXPECT_TRUE(controls.typing()) << "the arrows stay in the field";
    controls.escape();
    frame();
    EXPECT_FALSE(controls.typing());
    controls.right();  // not typing: the arrows move the focus again
    EXPECT_NE(controls.focused(), nullptr);
}

// A modal window over the match screen: its text field takes the focus when it shows, the
// keys reach only its widgets, and the screen's buttons wait until it is gone.
TEST_F(ControlsTest, AShownWindowTakesTheFocusAndTheKeys) {
    GameObject& window = engine.create_object("Finestra");
    window.rect() = at(0, 0, 800, 480);
    window.add<engine::Image>().color = engine::Color::black();
    GameObject& f = window.add_child("Nome");
    f.rect() = at(100, 100, 300, 20);
    auto& name = f.add<engine::InputField>();
    int oks = 0;
    button(window, "OK", at(100, 200, 100, 20), oks);
    // Hidden before the first frame, so that the screen's own widgets can be checked while the
    // window is known to the renderer but not shown.
    window.set_active(false);
    renderer.set_windows({"Finestra"});
    frame();
    controls.next();
    EXPECT_EQ(controls.focused()->widget.get(), roll) << "no window: the screen's widgets";

    window.set_active(true);
    // Unlike redraw(), this also passes the window on top. That argument is what limits the
    // controls to the window's widgets, so frames with a window must be drawn this way.
    const auto draw_with_window = [&] {
        renderer.draw(engine, out);
        controls.set_targets(renderer.targets(), out.size(), renderer.top_window());
    };
    engine.step(kFrame);
    draw_with_window();
    EXPECT_TRUE(controls.typing()) << "the window's field took the focus";
    EXPECT_EQ(engine.focus(), &name);
    // These are the letters bound to roll and hold. Here they end up as text, and the direct calls
    // that follow must not reach the buttons under the window either.
    for (char32_t c : std::u32string(U"rh")) controls.character(c);
    controls.roll();
    controls.hold();
    engine.step(kFrame);
    draw_with_window();
    EXPECT_EQ(name.text, "rh");
    EXPECT_EQ(rolls, 0);
    EXPECT_EQ(holds, 0) << "the screen under the window is out of reach";
    // The window has two widgets, so five steps go round more than once and would reveal a way out
    // at either end.
    for (int i = 0; i < 5; ++i) {
        controls.next();
        const Interactive* now = controls.focused();
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(now->widget.get() == &name ||
                    now->widget.get() == window.find("OK")->get<engine::Button>())
            << "Tab stays inside the window";
    }

    // After hiding the window a new drawing is needed, because until then the controls still hold
    // the window's targets.
    window.set_active(false);
    engine.step(kFrame);
    draw_with_window();
    controls.roll();
    EXPECT_EQ(rolls, 1) << "gone, the screen's buttons answer again";
}

// Escape does one thing at a time: the first press only clears the focus, the second finds none
// and goes back. back() does so directly, which makes two.
TEST_F(ControlsTest, EscapeDropsTheFocusThenGoesBack) {
    engine.set_focus(roll);
    controls.escape();
    EXPECT_EQ(engine.focus(), nullptr);
    EXPECT_EQ(backs, 0);
    controls.escape();
    controls.back();
    EXPECT_EQ(backs, 2);
}

// With a window up Escape is its back action at once, also when a button of the window has the
// focus (the app answers the window's question No); a text field still only lets go first.
TEST_F(ControlsTest, EscapeInAShownWindowIsTheBackActionAtOnce) {
    GameObject& window = engine.create_object("Finestra");
    window.rect() = at(0, 0, 800, 480);
    window.add<engine::Image>().color = engine::Color::black();
    int yes = 0;
    // The button is created before the field, yet the field has the focus when the window shows: a
    // text field is preferred to the first target.
    engine::Button& si = button(window, "Si", at(100, 200, 100, 20), yes);
    GameObject& f = window.add_child("Nome");
    f.rect() = at(100, 100, 300, 20);
    auto& name = f.add<engine::InputField>();
    renderer.set_windows({"Finestra"});
    const auto draw_with_window = [&] {
        renderer.draw(engine, out);
        controls.set_targets(renderer.targets(), out.size(), renderer.top_window());
    };
    engine.step(kFrame);
    draw_with_window();
    ASSERT_TRUE(controls.typing());
    controls.escape();
    EXPECT_EQ(backs, 0) << "the field lets go first";
    engine.step(kFrame);
    draw_with_window();
    // On the plain screen a focused button would use up this Escape. In a window it must not, and
    // the button must not be pressed by it either.
    engine.set_focus(&si);
    controls.escape();
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(yes, 0);
    (void)name;
}

TEST(KeyMap, KeysAndTheirCommands) {
    // key_code tells whether ch is a curses key constant or a character. The two ranges overlap,
    // so the number alone is not enough to choose a command.
    struct Case {
        bool key_code;
        std::uint32_t ch;
        bool typing;
        KeyCommand expected;
    };
    // The edge cases are at the end: 127 is the delete character that many terminals send for
    // Backspace, 3 is a control character with no command, and 0x110000 is one past the last
    // Unicode code point, so it must not come through as text.
    const Case cases[] = {
        {false, 'r', false, {Command::roll}},
        {false, 'h', false, {Command::hold}},
        {false, ' ', false, {Command::tap}},
        {false, '\r', false, {Command::enter}},
        {false, '\n', false, {Command::enter}},
        {true, KEY_ENTER, false, {Command::enter}},
        {false, 'q', false, {Command::back}},
        {false, 27, false, {Command::escape}},
        {false, '\t', false, {Command::next}},
        {true, KEY_UP, false, {Command::previous}},
        {true, KEY_DOWN, false, {Command::next}},
        {true, KEY_LEFT, false, {Command::left}},
        {true, KEY_RIGHT, false, {Command::right}},
        {true, KEY_RESIZE, false, {Command::resize}},
        {true, KEY_MOUSE, false, {Command::mouse}},
        {true, KEY_F(5), false, {Command::none}},
        {false, 'x', false, {Command::character, U'x'}},
        {false, U'ü', false, {Command::character, U'ü'}},
        // While typing, the bound letters and space are text.
        {false, 'r', true, {Command::character, U'r'}},
        {false, 'q', true, {Command::character, U'q'}},
        {false, ' ', true, {Command::character, U' '}},
        {false, '\r', true, {Command::enter}},
        {false, 127, true, {Command::backspace}},
        {true, KEY_HOME, true, {Command::home}},
        {true, KEY_END, true, {Command::end}},
        {true, KEY_DC, true, {Command::delete_forward}},
        {false, 3, false, {Command::none}},
        {false, 0x110000, false, {Command::none}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_key(c.key_code, c.ch, c.typing), c.expected)
            << c.ch << (c.key_code ? " (key code)" : "") << (c.typing ? " typing" : "");
}

// The watch compares each update with the one before: only a change from hidden to shown rings. An
// object that stays visible is silent, and hiding it arms the watch again.
TEST(ShowWatchTest, RingsOncePerShowingButNotForWhatASceneStartsWith) {
    engine::Engine engine;
    engine.register_scene(0, "a", [](engine::Engine& e) {
        GameObject& p = e.create_object("Partita");
        p.add_child("TuoTurno").set_active(false);
        p.add_child("Sempre");
    });
    engine.load_scene_now(0);
    ShowWatch watch({"Partita/TuoTurno", "Partita/Sempre"});
    EXPECT_FALSE(watch.update(engine));  // "Sempre" was visible from the start
    GameObject* banner = engine.find("TuoTurno");
    banner->set_active(true);
    EXPECT_TRUE(watch.update(engine));
    EXPECT_FALSE(watch.update(engine));
    banner->set_active(false);
    EXPECT_FALSE(watch.update(engine));
    banner->set_active(true);
    EXPECT_TRUE(watch.update(engine));
    // A new scene whose banner is already up does not ring.
    engine.load_scene_now(0);
    // Loading the scene again builds new objects, so the banner has to be looked up anew; the
    // earlier pointer belongs to the scene that is gone. It is shown before the first update of
    // the new scene, so it counts as a starting state.
    engine.find("TuoTurno")->set_active(true);
    EXPECT_FALSE(watch.update(engine));
}

TEST(TerminalConfigTest, ReadsBindingsAndRefusesMalformedOnes) {
    const auto c = TerminalConfig::parse(
        R"({"roll": ["Partita/Tira"], "hold": ["Tieni", "Hold"], "bell_objects": ["TuoTurno"]})");
    EXPECT_EQ(c.bindings.roll, (std::vector<std::string>{"Partita/Tira"}));
    EXPECT_EQ(c.bindings.hold, (std::vector<std::string>{"Tieni", "Hold"}));
    EXPECT_EQ(c.bell_objects, (std::vector<std::string>{"TuoTurno"}));
    EXPECT_TRUE(TerminalConfig::parse("{}").bindings.roll.empty());
    // One example for each kind of refusal: a root that is not an object, text that breaks off, a
    // string where a list belongs and a list entry that is not a string. All must end in the same
    // exception type, while a missing key just leaves its list empty.
    for (const char* bad : {"[]", "{", R"({"roll": "Tira"})", R"({"hold": [1]})"})
        EXPECT_THROW(TerminalConfig::parse(bad), std::invalid_argument) << bad;
}

TEST(TooSmall, AsksForALargerWindowWithTheSizeItHas) {
    CellBuffer b({60, 20});
    draw_too_small(b, "Enlarge the window to at least 80×24");
    EXPECT_NE(b.text().find("Enlarge the window to at least 80×24 (60×20)"), std::string::npos)
        << b.text();
    // Twelve columns hold \"Enlarge the\" with its eleven characters but not the word after it, so
    // only this much is expected on one line. Drawing into so small a buffer must still work.
    CellBuffer tiny({12, 3});
    draw_too_small(tiny, "Enlarge the window to at least 80×24");
    EXPECT_NE(tiny.text().find("Enlarge the"), std::string::npos) << tiny.text();
}

}  // namespace
}  // namespace pig::frontends
