// The alive check on every path that acts on a behaviour: per-frame calls, routines, widget
// events and typed keys, for each way of being switched off or queued for destruction.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "recorder.hpp"

using namespace pig::engine;
using namespace pig::engine::testing;

namespace {

// Sets a flag when the routine's frame is destroyed.
struct Guard {
    // Points at a flag of the test, which must outlive the routine's frame.
    bool* gone;
    ~Guard() { *gone = true; }
};

// The loop has no exit, so g is destroyed only when the engine destroys the frame. A pause leaves
// the flag false, and this is how the test tells a paused routine from an ended one. The guard
// exists only once the body has reached it, so it could not report on a routine that never took a
// step.
Routine ticking(Calls& acts, bool& gone) {
    Guard g{&gone};
    for (;;) {
        co_await next_frame();
        acts.push_back("routine");
    }
}

// The frame holds `token`, so the token expires with the frame, started or not.
Routine first_step(Calls& acts, std::shared_ptr<int> token) {
    acts.push_back("late");
    co_await next_frame();
    (void)token;
}

// An object under a parent, with a recorder whose routine ticks, and every widget that raises.
struct Piece {
    GameObject& parent;
    GameObject& object;
    Recorder& recorder;
    Button& button;
    Toggle& toggle;
    Dropdown& dropdown;
    InputField& field;
    // Views the five as their common base, so that one loop can switch off, destroy or check them
    // all. The pointers belong to the engine and die with the behaviours.
    std::vector<Behaviour*> behaviours() const {
        return {&recorder, &button, &toggle, &dropdown, &field};
    }
};

// Puts all five behaviours on one object, so that switching off the object or its parent reaches
// them together. Lifecycle calls go to life and everything that counts as acting goes to acts,
// which lets a test compare acts exactly. The field takes the focus so that typed characters have
// somewhere to go.
Piece build(Engine& e, Calls& life, Calls& acts) {
    GameObject& parent = e.create_object("parent");
    GameObject& o = parent.add_child("o");
    auto& r = o.add<Recorder>(life, "r");
    r.on_update = [&acts] { acts.push_back("update"); };
    auto& b = o.add<Button>();
    b.on_click.subscribe([&acts] { acts.push_back("click"); });
    auto& t = o.add<Toggle>();
    t.on_value_changed.subscribe([&acts](bool) { acts.push_back("toggle"); });
    auto& d = o.add<Dropdown>();
    d.options = {"a", "b", "c"};
    d.on_value_changed.subscribe([&acts](int) { acts.push_back("dropdown"); });
    auto& f = o.add<InputField>();
    f.on_value_changed.subscribe([&acts](const std::string&) { acts.push_back("typed"); });
    f.focus();
    return Piece{parent, o, r, b, t, d, f};
}

// A press on each widget, a value set on each with notice, and a key typed for the next frame.
void press_everything(Engine& e, Piece& p) {
    p.button.click();
    p.toggle.click();
    // The click has flipped the toggle already and this flips it back, so a live toggle reports
    // twice.
    p.toggle.set_is_on(!p.toggle.is_on());
    // Picks an index that differs from the current one, so the value really changes: 0 goes to 1,
    // 1 to 2 and 2 to 1.
    p.dropdown.set_value(p.dropdown.value() == 1 ? 2 : 1);
    // The character is only queued here; the field sees it in the next step, after the four
    // notices above.
    e.input().inject_char(U'x');
}

struct Death {
    const char* name;
    std::function<void(Engine&, Piece&)> apply;
    std::function<void(Engine&, Piece&)> revive;  // empty: queued for destruction, no way back
};

// GoogleTest finds this by its name and prints the case with it, instead of dumping the struct's
// bytes.
void PrintTo(const Death& d, std::ostream* os) {
    *os << d.name;
}

class Alive : public ::testing::TestWithParam<Death> {};

}  // namespace

TEST_P(Alive, NothingActsOnAPieceThatIsNotAlive) {
    const Death& death = GetParam();
    Calls life, acts;  // outlive the engine, which records destruction into them
    // Declared ahead of the engine too, because the guard in the routine's frame writes to it when
    // the frame goes.
    bool ticking_gone = false;
    Engine e;
    Piece p = build(e, life, acts);
    p.recorder.start_routine(ticking(acts, ticking_gone));
    e.step(kFrame);
    ASSERT_EQ(acts, (Calls{"update", "routine"}));
    acts.clear();

    // Taken while the behaviours still exist, so that their end can be checked later without
    // touching them.
    std::vector<Handle<Behaviour>> handles;
    for (Behaviour* b : p.behaviours()) handles.emplace_back(b);
    death.apply(e, p);
    // Being dead takes effect as soon as apply returns, before any frame has run.
    for (Behaviour* b : p.behaviours()) EXPECT_FALSE(b->alive()) << b->game_object().name();
    auto token = std::make_shared<int>();
    const std::weak_ptr<int> late_frame = token;
    // Moving the token makes the routine's frame its sole owner, so late_frame expires exactly
    // when that frame is released.
    const RoutineId late = p.recorder.start_routine(first_step(acts, std::move(token)));
    press_everything(e, p);
    // Several frames, so that a call merely put off to a later one would show up as well.
    e.run_frames(3, kFrame);
    EXPECT_EQ(acts, Calls{}) << "no update, routine step, widget event or typed key";

    if (!death.revive) {
        EXPECT_FALSE(late) << "no routine starts on a behaviour queued for destruction";
        EXPECT_TRUE(late_frame.expired());
        EXPECT_TRUE(ticking_gone) << "its routines end with it";
        for (const auto& h : handles) EXPECT_FALSE(h);
        // The references in p lead to destroyed behaviours by now, so nothing below may run for
        // these cases.
        return;
    }
    EXPECT_TRUE(late);
    EXPECT_FALSE(ticking_gone || late_frame.expired())
        << "switched off, routines are paused, not ended";
    death.revive(e, p);
    e.step(kFrame);
    // Updates come before routines within a frame, and the ticking routine was started before the
    // late one.
    EXPECT_EQ(acts, (Calls{"update", "routine", "late"}))
        << "the routine started while switched off takes its first step once alive";
    acts.clear();
    press_everything(e, p);
    e.step(kFrame);
    // Widget notices arrive at once, in the order of the presses. The typed key waits for the
    // step, where it is handled ahead of the update, and first_step has nothing more to log.
    EXPECT_EQ(acts, (Calls{"click", "toggle", "toggle", "dropdown", "typed", "update", "routine"}));
}

// The first three ways can be undone; the other three pass an empty revive, which sends the test
// down its early return. Each name becomes part of a test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EachWay, Alive,
    ::testing::Values(
        Death{"BehavioursDisabled",
              [](Engine&, Piece& p) {
                  for (Behaviour* b : p.behaviours()) b->set_enabled(false);
              },
              [](Engine&, Piece& p) {
                  for (Behaviour* b : p.behaviours()) b->set_enabled(true);
              }},
        Death{"ObjectInactive", [](Engine&, Piece& p) { p.object.set_active(false); },
              [](Engine&, Piece& p) { p.object.set_active(true); }},
        Death{"ParentInactive", [](Engine&, Piece& p) { p.parent.set_active(false); },
              [](Engine&, Piece& p) { p.parent.set_active(true); }},
        Death{"BehavioursQueuedForDestruction",
              [](Engine& e, Piece& p) {
                  // Queues the behaviours one by one and leaves their object alone, unlike the two
                  // cases that follow.
                  for (Behaviour* b : p.behaviours()) e.destroy(*b);
              },
              {}},
        Death{"ObjectQueuedForDestruction", [](Engine& e, Piece& p) { e.destroy(p.object); }, {}},
        Death{"ParentQueuedForDestruction", [](Engine& e, Piece& p) { e.destroy(p.parent); }, {}}),
    [](const ::testing::TestParamInfo<Death>& info) { return std::string(info.param.name); });

TEST(AliveTest, AStartThatEndsItsBehaviourIsNotFollowedByAnUpdate) {
    struct Case {
        const char* name;
        std::function<void(Engine&, Recorder&)> in_start;
    };
    const Case cases[] = {
        {"destroys its object", [](Engine& e, Recorder& r) { e.destroy(r.game_object()); }},
        {"destroys itself", [](Engine& e, Recorder& r) { e.destroy(r); }},
        {"hides its object", [](Engine&, Recorder& r) { r.game_object().set_active(false); }},
        {"disables itself", [](Engine&, Recorder& r) { r.set_enabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        Engine e;
        auto& r = e.create_object("o").add<Recorder>(calls, "r");
        // Set after add() and still in time, because start() waits for the first step. Clearing
        // the log then drops the calls made by adding, so that the start comes first in it.
        r.on_start = [&] { c.in_start(e, r); };
        calls.clear();
        e.step(kFrame);
        EXPECT_TRUE(std::find(calls.begin(), calls.end(), "r:update") == calls.end());
        EXPECT_EQ(calls.front(), "r:start");
    }
}

TEST(AliveTest, ADyingSubtreeTakesOnlyItsLastCalls) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    o.add<Recorder>(calls, "r");
    calls.clear();
    e.destroy(o);
    // destroy() only queues the object, so o can still be used until the step, and these switches
    // must pass without a call.
    o.set_active(false);
    o.set_active(true);
    o.add<Recorder>(calls, "added");
    o.add_child("child").add<Recorder>(calls, "child");
    EXPECT_EQ(calls, Calls{}) << "no disable, enable or awake while it waits for the frame's end";
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"r:disable", "r:destroy"}))
        << "the behaviours that never woke go without a call";
}

TEST(AliveTest, EveryEnableIsMatchedByOneDisable) {
    // An awake() that adds a behaviour while its object is being activated.
    struct Spawner : Behaviour {
        Calls* calls = nullptr;
        void awake() override { game_object().add<Recorder>(*calls, "spawned"); }
    };
    Calls calls;
    Engine e;
    GameObject& parent = e.create_object("parent");
    GameObject& o = parent.add_child("o");
    // The object is switched off before the Spawner is added, which holds back its awake() until
    // calls has been set; run earlier, it would follow a null pointer.
    o.set_active(false);
    o.add<Spawner>().calls = &calls;
    o.set_active(true);
    // The new recorder arrives in the middle of the activation, yet it must be woken and enabled
    // once and not again by the activation itself.
    EXPECT_EQ(calls, (Calls{"spawned:awake", "spawned:enable"}));
    calls.clear();
    // Destroyed while its parent is switched off: its on_disable() came with the parent.
    parent.set_active(false);
    e.destroy(o);
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"spawned:disable", "spawned:destroy"}));
}

TEST(AliveTest, AnAwakeThatDestroysItsObjectEndsTheActivation) {
    struct Doomed : Recorder {
        using Recorder::Recorder;
        // Logs first and then queues the object, so the log shows that this awake() did run.
        void awake() override {
            Recorder::awake();
            engine().destroy(game_object());
        }
    };
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    o.set_active(false);
    o.add<Doomed>(calls, "doomed");
    o.add<Recorder>(calls, "sibling");
    o.add_child("child").add<Recorder>(calls, "child");
    o.set_active(true);
    e.step(kFrame);
    // The sibling and the child never woke, so they get no call at all. The doomed one woke but
    // was never enabled, hence a destroy without a disable.
    EXPECT_EQ(calls, (Calls{"doomed:awake", "doomed:destroy"}));
}
