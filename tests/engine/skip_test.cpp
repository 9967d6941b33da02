// Skipped updates: a behaviour that leaves out updates gets exactly the frames it left out, with
// their frame time, whatever ends the skip and wherever in the frame that happens; and the
// hierarchy flags the frame loop reads stay those of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "recorder.hpp"

using namespace pig::engine;
using namespace pig::engine::testing;

namespace {

using Skips = std::vector<std::pair<std::uint64_t, float>>;
using Frames = std::vector<std::uint64_t>;

// What a skipping behaviour went through; it outlives the behaviour.
struct SkipLog {
    Frames updates;  // the frames of its updates
    Skips skips;     // on_skipped: frames, frame time
};

// Leaves out `skip` updates after each one it takes.
class Skipper : public Behaviour {
  public:
    explicit Skipper(SkipLog& log) : log_(log) {}
    std::uint32_t skip = 3;
    std::function<void()> on_catch_up;

    void skip_from_outside(std::uint32_t n) { skip_updates(n); }
    void catch_up_now() { catch_up(); }

  protected:
    void update() override {
        log_.updates.push_back(engine().clock().frame_count());
        skip_updates(skip);
    }
    void on_skipped(std::uint64_t frames, float frame_time) override {
        log_.skips.emplace_back(frames, frame_time);
        if (on_catch_up) on_catch_up();
    }

  private:
    SkipLog& log_;
};

// Runs a call in its update; listed like any other behaviour.
class Hook : public Behaviour {
  public:
    std::function<void()> on_update;

  protected:
    void update() override {
        if (on_update) on_update();
    }
};

enum class When { before_its_turn, after_its_turn, between_frames };

struct SkipCase {
    const char* name;
    std::uint64_t frame;  // the event comes in this frame (or right after it)
    When when;
    std::function<void(Engine&, GameObject& parent, Skipper&)> event;
    Skips skips;
    Frames updates;  // in ten frames
};

void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << c.name;
}

class SkipEnds : public ::testing::TestWithParam<SkipCase> {};

// Frame 1: its first update, then it leaves out three: frames 2-4, due again in frame 5.
TEST_P(SkipEnds, TheFramesLeftOutAreThoseBeforeTheEventAndItsUpdatesGoOn) {
    const SkipCase& c = GetParam();
    SkipLog log;
    Engine e;
    GameObject& parent = e.create_object("parent");
    GameObject& o = parent.add_child("o");
    auto& before = o.add<Hook>();
    const Handle<Skipper> s(o.add<Skipper>(log));
    auto& after = o.add<Hook>();
    auto at = [&](When w) {
        return [&, w] {
            if (e.clock().frame_count() == c.frame && c.when == w && s) c.event(e, parent, *s);
        };
    };
    before.on_update = at(When::before_its_turn);
    after.on_update = at(When::after_its_turn);
    for (std::uint64_t f = 1; f <= 10; ++f) {
        e.step(kFrame);
        if (f == c.frame && c.when == When::between_frames && s) c.event(e, parent, *s);
    }
    EXPECT_EQ(log.skips, c.skips);
    EXPECT_EQ(log.updates, c.updates);
}

const auto kSwitchOff = [](Engine&, GameObject&, Skipper& s) { s.set_enabled(false); };
const auto kHideParent = [](Engine&, GameObject& p, Skipper&) { p.set_active(false); };

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipEnds,
    ::testing::Values(
        SkipCase{
            "runs_out", 0, When::between_frames, nullptr, {{3, kFrame}, {3, kFrame}}, {1, 5, 9}},
        SkipCase{"switched_off_before_its_turn",
                 3,
                 When::before_its_turn,
                 kSwitchOff,
                 {{1, kFrame}},
                 {1}},
        SkipCase{
            "switched_off_after_its_turn", 3, When::after_its_turn, kSwitchOff, {{2, kFrame}}, {1}},
        SkipCase{
            "switched_off_between_frames", 3, When::between_frames, kSwitchOff, {{2, kFrame}}, {1}},
        SkipCase{"parent_hidden_before_its_turn",
                 3,
                 When::before_its_turn,
                 kHideParent,
                 {{1, kFrame}},
                 {1}},
        SkipCase{"parent_hidden_after_its_turn",
                 3,
                 When::after_its_turn,
                 kHideParent,
                 {{2, kFrame}},
                 {1}},
        SkipCase{"parent_hidden_and_shown_again",
                 3,
                 When::between_frames,
                 [](Engine&, GameObject& p, Skipper&) {
                     p.set_active(false);
                     p.set_active(true);
                 },
                 {{2, kFrame}, {3, kFrame}},
                 {1, 4, 8}},
        SkipCase{"object_destroyed",
                 3,
                 When::after_its_turn,
                 [](Engine& e, GameObject& p, Skipper&) { e.destroy(p); },
                 {{2, kFrame}},
                 {1}},
        SkipCase{"behaviour_destroyed",
                 2,
                 When::between_frames,
                 [](Engine& e, GameObject&, Skipper& s) { e.destroy(s); },
                 {{1, kFrame}},
                 {1}},
        SkipCase{"scene_switched_at_once",
                 3,
                 When::between_frames,
                 [](Engine& e, GameObject&, Skipper&) {
                     e.register_scene(1, "empty", [](Engine&) {});
                     e.load_scene_now(1);
                 },
                 {{2, kFrame}},
                 {1}},
        // The frame time of frame 3 differs: frame 2 is caught up, frame 3 is an update.
        SkipCase{"time_scale_changed",
                 2,
                 When::between_frames,
                 [](Engine& e, GameObject&, Skipper&) { e.clock().set_time_scale(0.5f); },
                 {{1, kFrame}, {3, kFrame / 2}},
                 {1, 3, 7}},
        SkipCase{"caught_up_from_outside",
                 3,
                 When::between_frames,
                 [](Engine&, GameObject&, Skipper& s) { s.catch_up_now(); },
                 {{2, kFrame}, {3, kFrame}},
                 {1, 4, 8}},
        SkipCase{"caught_up_during_the_frame",
                 3,
                 When::before_its_turn,
                 [](Engine&, GameObject&, Skipper& s) { s.catch_up_now(); },
                 {{1, kFrame}, {3, kFrame}},
                 {1, 3, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkippedUpdates, FrameTimesThatChangeEveryFrameLeaveNothingOut) {
    SkipLog log;
    Engine e;
    e.create_object("o").add<Skipper>(log);
    for (float t : {kFrame, 2 * kFrame, kFrame / 2}) e.step(t);
    EXPECT_EQ(log.updates, (Frames{1, 2, 3}));
    EXPECT_EQ(log.skips, (Skips{{0, kFrame}, {0, 2 * kFrame}}));
}

TEST(SkippedUpdates, AloneItIsStillDueOnTimeAndOthersSwitchedOnMeanwhileRun) {
    Calls calls;
    SkipLog log;
    Engine e;
    GameObject& o = e.create_object("o");
    o.add<Skipper>(log).skip = 5;
    e.run_frames(7, kFrame);  // 1: update; 2-6 left out; 7: due
    EXPECT_EQ(log.updates, (Frames{1, 7}));
    o.add<Recorder>(calls, "late");
    e.run_frames(4, kFrame);  // the newcomer from frame 8; the skipper is due in frame 13
    EXPECT_EQ(log.updates, (Frames{1, 7}));
    EXPECT_EQ(log.skips, (Skips{{5, kFrame}}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "late:update"), 4);
}

TEST(SkippedUpdates, OnlyItsOwnUpdateMayAskForASkip) {
    SkipLog log;
    Engine e;
    auto& s = e.create_object("o").add<Skipper>(log);
    s.skip = 0;
    e.step(kFrame);
    s.skip_from_outside(5);  // between frames: ignored
    e.run_frames(3, kFrame);
    EXPECT_EQ(log.updates, (Frames{1, 2, 3, 4}));
    EXPECT_TRUE(log.skips.empty());
}

TEST(SkippedUpdates, SkipsOfSeveralBehavioursEndEachInItsOwnFrameInCreationOrder) {
    Calls calls;
    SkipLog la, lb;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& a = o.add<Skipper>(la);
    auto& b = o.add<Skipper>(lb);
    a.skip = 2;
    b.skip = 1;
    // Each notes its catch-up: when both are due in one frame, they come in creation order.
    a.on_catch_up = [&] { calls.push_back("a"); };
    b.on_catch_up = [&] { calls.push_back("b"); };
    e.run_frames(7, kFrame);
    EXPECT_EQ(la.updates, (Frames{1, 4, 7}));
    EXPECT_EQ(lb.updates, (Frames{1, 3, 5, 7}));
    EXPECT_EQ(calls, (Calls{"b", "a", "b", "a", "b"}));
}

// The flags the frame loop reads without walking the tree, against a walk over the tree.
TEST(HierarchyFlags, FollowEveryChangeOfAnActiveFlagOrADestructionAnywhereAbove) {
    Engine e;
    GameObject& a = e.create_object("a");
    GameObject& b = a.add_child("b");
    GameObject& c = b.add_child("c");
    const std::vector<GameObject*> chain{&a, &b, &c};
    auto check = [&](const char* step) {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            bool active = true;
            for (std::size_t j = 0; j <= i; ++j) active = active && chain[j]->active_self();
            EXPECT_EQ(chain[i]->active_in_hierarchy(), active) << step << ", level " << i;
            EXPECT_EQ(chain[i]->alive(), active) << step << ", level " << i;
        }
    };
    // Every order of switching the three off and on again.
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& off : orders)
        for (const auto& on : orders) {
            for (int i : off) {
                chain[i]->set_active(false);
                check("switching off");
            }
            for (int i : on) {
                chain[i]->set_active(true);
                check("switching on");
            }
        }
    b.set_active(false);
    GameObject& d = c.add_child("d");
    EXPECT_FALSE(d.active_in_hierarchy()) << "added under an inactive parent";
    b.set_active(true);
    EXPECT_TRUE(d.alive());
    e.destroy(b);
    GameObject& late = c.add_child("late");
    for (GameObject* o : {&b, &c, &d, &late}) {
        EXPECT_TRUE(o->destroy_pending());
        EXPECT_FALSE(o->alive());
    }
    EXPECT_FALSE(a.destroy_pending());
    EXPECT_TRUE(a.alive());
}

}  // namespace
