/*
 * Checks when an engine calls the lifecycle methods of its behaviours, and how objects, handles,
 * clock and input change from frame to frame. The lifecycle tests attach Recorder behaviours,
 * which append "tag:call" lines to a Calls list, then drive frames with step and compare or search
 * the list. Awake and enable come straight from add or activation, start and update from step;
 * destruction asked for with destroy is carried out at the end of the next step. One engine may
 * exist at a time, so a test makes its own and lets it go when it ends.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "log/log.hpp"
#include "recorder.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

using namespace pig::engine;
using namespace pig::engine::testing;

TEST(Lifecycle, CallsComeInOrderAcrossFrames) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    o.add<Recorder>(calls, "a");
    // Both come from add itself, before a step is taken, because the object is active.
    EXPECT_EQ(calls, (Calls{"a:awake", "a:enable"}));
    e.step(kFrame);
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"a:awake", "a:enable", "a:start", "a:update", "a:update"}));
    e.destroy(o);
    EXPECT_EQ(calls.size(), 5u) << "destruction waits for the end of the frame";
    e.step(kFrame);
    EXPECT_EQ(calls.back(), "a:destroy");
    // A behaviour that is still enabled is disabled first and destroyed after that.
    EXPECT_EQ(calls[calls.size() - 2], "a:disable");
}

TEST(Lifecycle, DisabledAndInactiveTakeNoUpdates) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& parent = e.create_object("p");
    GameObject& child = parent.add_child("c");
    auto& r = child.add<Recorder>(calls, "r");
    auto& off = child.add_disabled<Recorder>(calls, "off");
    (void)off;
    // r woke while its parent was active and now loses its updates through the parent alone. The
    // child's own flag stays true, so switching the parent back on is enough to bring r back.
    parent.set_active(false);
    e.step(kFrame);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "r:update") == calls.end());
    EXPECT_FALSE(child.active_in_hierarchy());
    EXPECT_TRUE(child.active_self());
    parent.set_active(true);
    e.step(kFrame);
    EXPECT_EQ(calls.back(), "r:update");
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "off:update") == calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "off:enable") == calls.end());
    r.set_enabled(false);
    // Counted after set_enabled, which has already recorded r:disable, so the step has to add
    // nothing.
    const auto before = calls.size();
    e.step(kFrame);
    EXPECT_EQ(calls.size(), before) << "a disabled behaviour takes no update";
    EXPECT_EQ(calls.back(), "r:disable");
}

TEST(Lifecycle, AwakeWaitsUntilTheObjectIsFirstActive) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    o.set_active(false);
    o.add<Recorder>(calls, "a");
    EXPECT_TRUE(calls.empty());
    o.set_active(true);
    EXPECT_EQ(calls, (Calls{"a:awake", "a:enable"}));
    // Awake is not repeated: going inactive and active again records a disable and an enable.
    o.set_active(false);
    o.set_active(true);
    EXPECT_EQ(calls, (Calls{"a:awake", "a:enable", "a:disable", "a:enable"}));
}

TEST(Lifecycle, ABehaviourSwitchedOnDuringAFrameStartsInTheNext) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    auto& late = o.add_disabled<Recorder>(calls, "late");
    auto& first = o.add<Recorder>(calls, "first");
    // late was created first, so its place in the update order has passed by the time first
    // switches it on; it has to wait for the second step.
    first.on_update = [&] { late.set_enabled(true); };
    e.step(kFrame);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "late:update") == calls.end());
    e.step(kFrame);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "late:update") != calls.end());
}

TEST(Lifecycle, HandlesReadEmptyOnlyAfterTheFrame) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    GameObject& c = o.add_child("c");
    Handle<GameObject> ho(o), hc(c);
    Handle<Recorder> hr(&c.add<Recorder>(calls, "r"));
    // Destroying o takes its child and the child's behaviour with it, but not before the end of
    // the frame. Until then the handles still read, and destroy_pending tells that the object is
    // on its way out.
    e.destroy(o);
    EXPECT_TRUE(ho && hc && hr);
    EXPECT_TRUE(ho->destroy_pending());
    EXPECT_EQ(e.find("o"), nullptr) << "a dying object is not found";
    e.step(kFrame);
    EXPECT_FALSE(ho);
    EXPECT_FALSE(hc);
    EXPECT_FALSE(hr);
    EXPECT_TRUE(e.roots().empty());
}

TEST(Lifecycle, HandlesNeverReachAReusedSlot) {
    Engine e;
    Handle<GameObject> old(e.create_object("old"));
    e.destroy(*old);
    e.step(kFrame);
    GameObject& fresh = e.create_object("fresh");
    EXPECT_FALSE(old);
    // The id stays readable on an empty handle. It has to differ from the new object's id even if
    // that object takes over the old storage, or an old handle would reach a stranger.
    EXPECT_NE(old.id(), Handle<GameObject>(fresh).id());
}

TEST(Lifecycle, DestroyingOneBehaviourLeavesTheObject) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    auto& a = o.add<Recorder>(calls, "a");
    o.add<Recorder>(calls, "b");
    // This removes one behaviour and not its object: b still updates in the same step, and the
    // count drops from 2 to 1.
    e.destroy(a);
    EXPECT_EQ(o.get<Recorder>(), o.get<Recorder>());
    e.step(kFrame);
    EXPECT_EQ(o.behaviour_count(), 1u);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "a:update") == calls.end())
        << "a behaviour being destroyed takes no more updates";
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "b:update") != calls.end());
}

TEST(Lifecycle, DestroyInsideOnDestroyIsFlushedInTheSameFrame) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& a = e.create_object("a");
    GameObject& b = e.create_object("b");
    // Asks for a further destruction while its own object is being destroyed. The request for b
    // arrives in the middle of the end-of-frame work, and the same step has to carry it out.
    struct Chain : Behaviour {
        Handle<GameObject> next;
        void on_destroy() override {
            if (next) engine().destroy(*next);
        }
    };
    a.add<Chain>().next = &b;
    Handle<GameObject> hb(b);
    e.destroy(a);
    e.step(kFrame);
    EXPECT_FALSE(hb);
}

TEST(Lifecycle, AnUpdateThatThrowsIsLoggedAndOthersRun) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    auto& bad = o.add<Recorder>(calls, "bad");
    // Recorder notes bad:update before it calls this, then the exception leaves update. bad was
    // added first, so good:update shows that the frame went on after it.
    bad.on_update = [] { throw std::runtime_error("boom"); };
    o.add<Recorder>(calls, "good");
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    e.step(kFrame);
    // The capture refers to the local errors, so it is taken off before that vector goes out of
    // scope.
    set_log_capture({});
    EXPECT_EQ(calls.back(), "good:update");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST(Lifecycle, FindByPathAndName) {
    Engine e;
    GameObject& root = e.create_object("Canvas");
    root.add_child("panel").add_child("row").add_child("name");
    // A path starts below the object that is searched and has a slash between names; one unmatched
    // name makes the result null. Engine::find takes a bare name and reaches objects deep in a
    // tree.
    EXPECT_NE(root.find("panel/row/name"), nullptr);
    EXPECT_EQ(root.find("panel/none"), nullptr);
    EXPECT_EQ(e.find("row"), root.find("panel/row"));
}

TEST(Lifecycle, NoObjectOutlivesTheEngine) {
    // Compared with the count before and not with zero, so objects alive elsewhere do not matter.
    // In the inner scope the engine is destroyed first, then the list its behaviours write into.
    const auto before = Object::live_count();
    {
        Calls calls;
        Engine e;
        e.create_object("a").add_child("b").add<Recorder>(calls, "r");
        e.step(kFrame);
    }
    EXPECT_EQ(Object::live_count(), before);
}

TEST(Clock, ScaledAndUnscaledTime) {
    Engine e;
    // Scale 0.5 turns the 0.25 s step into 0.125 s of game time. The second step, at scale 0, adds
    // nothing to that but another 0.25 s of unscaled time, which gives 0.125 and 0.5. A frame at
    // scale 0 still counts as a frame.
    e.clock().set_time_scale(0.5f);
    e.step(0.25f);
    EXPECT_FLOAT_EQ(e.clock().delta_time(), 0.125f);
    EXPECT_FLOAT_EQ(e.clock().unscaled_delta_time(), 0.25f);
    e.clock().set_time_scale(0);
    e.step(0.25f);
    EXPECT_DOUBLE_EQ(e.clock().time(), 0.125);
    EXPECT_DOUBLE_EQ(e.clock().unscaled_time(), 0.5);
    EXPECT_EQ(e.clock().frame_count(), 2u);
}

TEST(InputTest, EventsLastOneFrameTouchesAreAState) {
    Engine e;
    e.input().inject_pointer_down();
    e.input().inject_touches(1);
    e.input().inject_char(U'r');
    EXPECT_FALSE(e.input().pointer_down()) << "injected input waits for the next frame";
    e.step(kFrame);
    EXPECT_TRUE(e.input().pointer_down());
    EXPECT_TRUE(e.input().char_pressed(U'r'));
    EXPECT_EQ(e.input().touch_count(), 1);
    // Pointer and character events are gone after one frame, while the touch count keeps the last
    // injected number until another is injected.
    e.step(kFrame);
    EXPECT_FALSE(e.input().pointer_down());
    EXPECT_FALSE(e.input().char_pressed(U'r'));
    EXPECT_EQ(e.input().touch_count(), 1);
}

TEST(InputTest, ACapturedPointerReachesOnlyItsCapturer) {
    Engine e;
    Input& in = e.input();
    // While captured, the ordinary queries read as if there were no input; the raw ones still show
    // it, for the capturer to use.
    in.capture_pointer();
    in.inject_pointer_down();
    in.inject_touches(1);
    e.step(kFrame);
    EXPECT_FALSE(in.pointer_down());
    EXPECT_EQ(in.touch_count(), 0);
    EXPECT_TRUE(in.raw_pointer_down());
    EXPECT_EQ(in.raw_touch_count(), 1);
    in.release_pointer();  // the panel closes on this tap
    EXPECT_FALSE(in.pointer_down()) << "the closing tap is swallowed";
    e.step(kFrame);
    EXPECT_EQ(in.touch_count(), 0) << "the finger that closed it is still down";
    // The count has to fall to 0 in one frame before touches are reported again, which keeps the
    // finger that was down at the release from counting as a new touch.
    in.inject_touches(0);
    e.step(kFrame);
    in.inject_touches(1);
    e.step(kFrame);
    EXPECT_EQ(in.touch_count(), 1) << "a new touch counts again";
}

TEST(EngineTest, OnlyOneEngineAtATime) {
    Engine e;
    // The constructor that throws must leave the first engine in place as the current one.
    EXPECT_THROW(Engine second, std::logic_error);
    EXPECT_EQ(&Engine::current(), &e);
}

TEST(FrameOrder, ActivationWakesParentsFirstAndDeactivationEndsChildrenFirst) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& root = e.create_object("root");
    // Inactive while the tree is built, so add wakes nothing and the one set_active(true) wakes
    // the whole tree.
    root.set_active(false);
    GameObject& child = root.add_child("child");
    GameObject& grandchild = child.add_child("grandchild");
    GameObject& sibling = root.add_child("sibling");
    // Added deepest first, so that only the tree can give the parents-first order.
    grandchild.add<Recorder>(calls, "grandchild");
    sibling.add<Recorder>(calls, "sibling");
    child.add<Recorder>(calls, "child");
    root.add<Recorder>(calls, "root-a");
    root.add<Recorder>(calls, "root-b");
    EXPECT_EQ(calls, Calls{});
    // Activation goes depth first: an object's behaviours in the order they were added, awake and
    // enable together, then its children in order, with their subtrees.
    root.set_active(true);
    EXPECT_EQ(calls, (Calls{"root-a:awake", "root-a:enable", "root-b:awake", "root-b:enable",
                            "child:awake", "child:enable", "grandchild:awake", "grandchild:enable",
                            "sibling:awake", "sibling:enable"}));
    calls.clear();
    // Children are taken in the same order as before, but an object comes after its children. On
    // one object the order of adding still holds: root-a before root-b.
    root.set_active(false);
    EXPECT_EQ(calls, (Calls{"grandchild:disable", "child:disable", "sibling:disable",
                            "root-a:disable", "root-b:disable"}));
    // Enabled again so that destruction has disables to record; the clear drops the enable lines.
    root.set_active(true);
    calls.clear();
    // Destruction takes children last to first, so sibling goes before the subtree of child, and
    // it disables and destroys one behaviour before it turns to the next. No start or update
    // appears, because the tree is already marked when the step begins.
    e.destroy(root);
    e.step(kFrame);
    EXPECT_EQ(calls,
              (Calls{"sibling:disable", "sibling:destroy", "grandchild:disable",
                     "grandchild:destroy", "child:disable", "child:destroy", "root-a:disable",
                     "root-a:destroy", "root-b:disable", "root-b:destroy"}));
}

TEST(FrameOrder, UpdatesRunInCreationOrderWhereverTheBehaviourSits) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& root = e.create_object("root");
    GameObject& child = root.add_child("child");
    // The tags number the behaviours as they are created, across objects: 1 sits on the child, 2
    // and 4 on its parent, 3 in another tree.
    child.add<Recorder>(calls, "1");
    auto& second = root.add_disabled<Recorder>(calls, "2");
    e.create_object("other").add<Recorder>(calls, "3");
    root.add<Recorder>(calls, "4");
    e.step(kFrame);
    second.set_enabled(true);  // switched on late, it keeps its place
    calls.clear();
    // 2 starts right before its first update, in its place between 1 and 3; the others had their
    // start in the step before.
    e.step(kFrame);
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"1:update", "2:start", "2:update", "3:update", "4:update", "1:update",
                            "2:update", "3:update", "4:update"}));
}
