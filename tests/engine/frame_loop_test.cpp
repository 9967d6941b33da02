// The per-frame bookkeeping: which behaviours an update phase calls when they are switched off
// and on during it, kinds without per-frame calls of their own, routines that end being released
// by the end of their frame, and behaviours' pooled memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "engine/engine.hpp"
#include "recorder.hpp"

using namespace pig::engine;
using namespace pig::engine::testing;

namespace {

// Steps a real engine and judges its frame loop by what behaviours and routines leave behind: a
// log of calls, a counter, the use count of a shared token or a byte pattern. Tests usually run or
// clear the setup first, then change something and step again, so that the log holds just the
// frames in question. Call logs are declared ahead of the engine, because its behaviours may still
// write to them as they are destroyed.
std::size_t count_of(const Calls& calls, const std::string& call) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// What the first behaviour does to the second, a later one, during its own update.
struct SwitchCase {
    const char* name;
    bool second_starts_enabled;
    // Switched off between frames, so the second is missing from the list when the next phase
    // begins.
    bool off_before_the_frame;
    std::vector<bool> switches;  // set_enabled calls on the second, in order
    // Counts start() and update() together, since a behaviour enabled for the first time would
    // begin with its start().
    std::size_t second_updates_this_frame;
    std::size_t second_updates_next_frame;
};

class SwitchDuringPhase : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchDuringPhase, OnlyWhatWasListedWhenThePhaseBeganTakesItsCallThisFrame) {
    const SwitchCase& c = GetParam();
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& first = o.add<Recorder>(calls, "first");
    Recorder& second = c.second_starts_enabled ? o.add<Recorder>(calls, "second")
                                               : o.add_disabled<Recorder>(calls, "second");
    // Gets the first start() calls out of the way. A second that was added disabled has still to
    // take its own.
    e.step(kFrame);  // both started, where enabled
    if (c.off_before_the_frame) second.set_enabled(false);
    calls.clear();
    // The first was created earlier and so updates earlier, which means these switches land before
    // the second's turn in the same phase.
    first.on_update = [&] {
        for (bool on : c.switches) second.set_enabled(on);
        first.on_update = nullptr;
    };
    e.step(kFrame);
    EXPECT_EQ(count_of(calls, "second:update") + count_of(calls, "second:start"),
              c.second_updates_this_frame);
    calls.clear();
    e.step(kFrame);
    EXPECT_EQ(count_of(calls, "second:update"), c.second_updates_next_frame);
}

// A call needs two things: being listed when the phase begins and being enabled when the turn
// comes. Off then on keeps the place and gives 1; off before the frame then on was not listed and
// gives 0, then 1 in the next frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchDuringPhase,
    ::testing::Values(
        SwitchCase{"off", true, false, {false}, 0, 0},
        SwitchCase{"off_then_on_before_its_turn", true, false, {false, true}, 1, 1},
        SwitchCase{"off_before_the_frame_then_on", true, true, {true}, 0, 1},
        SwitchCase{"on_while_the_phase_runs", false, false, {true}, 0, 1},
        SwitchCase{"on_off_on_while_the_phase_runs", false, false, {true, false, true}, 0, 1},
        SwitchCase{"on_then_off_while_the_phase_runs", false, false, {true, false}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLoop, ABehaviourSwitchedBackOnKeepsItsPlaceInCreationOrder) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& a = o.add<Recorder>(calls, "a");
    o.add<Recorder>(calls, "b");
    o.add<Recorder>(calls, "c");
    // Switched off before its first frame, so its start() is still owed when it comes back.
    a.set_enabled(false);
    e.step(kFrame);
    a.set_enabled(true);
    calls.clear();
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"a:start", "a:update", "b:update", "c:update"}));
}

// The last listed behaviour switches itself off in its update and later-made ones on, the way
// an action list goes on: the ones switched on wait for the next frame, then run in creation
// order whichever was switched on first.
TEST(FrameLoop, BehavioursSwitchedOnAsTheLastOneEndsRunNextFrameInCreationOrder) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& a = o.add<Recorder>(calls, "a");
    auto& b = o.add_disabled<Recorder>(calls, "b");
    auto& c = o.add_disabled<Recorder>(calls, "c");
    e.step(kFrame);
    a.on_update = [&] {
        a.set_enabled(false);
        c.set_enabled(true);
        b.set_enabled(true);
        a.on_update = nullptr;
    };
    calls.clear();
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"a:update", "a:disable", "c:enable", "b:enable"}));
    calls.clear();
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"b:start", "b:update", "c:start", "c:update"}));
    calls.clear();
    a.set_enabled(true);
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"a:enable", "a:update", "b:update", "c:update"}));
}

TEST(FrameLoop, ManyBehavioursSwitchedOffAndOnStillRunOncePerFrameInOrder) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    std::vector<Recorder*> all;
    for (int i = 0; i < 8; ++i) all.push_back(&o.add<Recorder>(calls, std::to_string(i)));
    e.step(kFrame);
    for (int i = 0; i < 8; i += 2) all[i]->set_enabled(false);
    e.step(kFrame);
    // Switched on from last to first on purpose: a list that merely appended them would run 1, 3,
    // 5, 7, 6, 4, 2, 0.
    for (int i = 6; i >= 0; i -= 2) all[i]->set_enabled(true);
    calls.clear();
    e.step(kFrame);
    Calls expected;
    for (int i = 0; i < 8; ++i) expected.push_back(std::to_string(i) + ":update");
    EXPECT_EQ(calls, expected);
}

// Kinds that keep the base's empty start() and update(), and kinds that declare their own in
// the ways a kind may.
class NoFrameCalls : public Behaviour {
  public:
    explicit NoFrameCalls(Calls& c) : calls(c) {}
    Calls& calls;

  protected:
    void awake() override { calls.push_back("awake"); }
    void on_enable() override { calls.push_back("enable"); }
    void on_disable() override { calls.push_back("disable"); }
    void on_destroy() override { calls.push_back("destroy"); }
};

class OwnUpdateBase : public Behaviour {
  public:
    int updates = 0;

  protected:
    void update() override { ++updates; }
};
class InheritsUpdate : public OwnUpdateBase {};

class PrivateUpdate : public Behaviour {
  public:
    int updates = 0;

  private:
    void update() override { ++updates; }
};

class OnlyStart : public Behaviour {
  public:
    int starts = 0;

  protected:
    // Overrides start() alone, so a kind must not be passed over just because it has no update().
    void start() override { ++starts; }
};

TEST(FrameLoop, EveryWayOfDeclaringStartOrUpdateGetsItsCalls) {
    Engine e;
    GameObject& o = e.create_object("o");
    auto& inherited = o.add<InheritsUpdate>();
    auto& hidden = o.add<PrivateUpdate>();
    auto& started = o.add<OnlyStart>();
    e.run_frames(3, kFrame);
    EXPECT_EQ(inherited.updates, 3);
    EXPECT_EQ(hidden.updates, 3);
    EXPECT_EQ(started.starts, 1);
}

// Counts after the wait, so the number is that of the frames the routine was resumed in.
Routine count_frames(int& frames) {
    for (;;) {
        co_await next_frame();
        ++frames;
    }
}

TEST(FrameLoop, AKindWithoutFrameCallsStillHasItsLifecycleAndRoutines) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& b = o.add<NoFrameCalls>(calls);
    int frames = 0;
    b.start_routine(count_frames(frames));
    e.run_frames(2, kFrame);
    EXPECT_EQ(frames, 2);
    b.set_enabled(false);
    e.run_frames(2, kFrame);
    EXPECT_EQ(frames, 2) << "its routines pause while it is switched off";
    b.set_enabled(true);
    e.run_frames(1, kFrame);
    EXPECT_EQ(frames, 3);
    e.destroy(o);
    e.step(kFrame);
    // Switching off and on gives the middle disable and enable. The object is destroyed while
    // enabled, which adds a last disable before the destroy.
    EXPECT_EQ(calls, (Calls{"awake", "enable", "disable", "enable", "disable", "destroy"}));
}

// A routine's frame holds its parameters: the token's count shows whether it was released.
Routine ends_at_once(std::shared_ptr<int>) {
    co_return;
}
Routine ends_after_a_frame(std::shared_ptr<int>) {
    co_await next_frame();
}
Routine never_ends(std::shared_ptr<int>) {
    for (;;) co_await next_frame();
}

TEST(FrameLoop, ARoutineIsReleasedByTheEndOfTheFrameInWhichItEnds) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& host = o.add<NoFrameCalls>(calls);
    auto token = std::make_shared<int>(0);

    host.start_routine(ends_at_once(token));
    e.step(kFrame);
    EXPECT_EQ(token.use_count(), 1) << "one that ends as it starts";

    host.start_routine(ends_after_a_frame(token));
    // One owner is the test and the other is the waiting routine's frame; a count of 1 therefore
    // means the frame has been released.
    EXPECT_EQ(token.use_count(), 2);
    e.step(kFrame);
    EXPECT_EQ(token.use_count(), 1) << "one that ends after its wait";

    const RoutineId id = host.start_routine(never_ends(token));
    e.step(kFrame);
    EXPECT_EQ(token.use_count(), 2);
    // The count is checked only after a step, as the promise is release by the end of the frame
    // and not within this call.
    host.stop_routine(id);
    e.step(kFrame);
    EXPECT_EQ(token.use_count(), 1) << "one that was stopped";

    // The routine is still waiting when its host is queued, so only the host's destruction can
    // release it.
    host.start_routine(never_ends(token));
    e.destroy(host);
    e.step(kFrame);
    EXPECT_EQ(token.use_count(), 1) << "one whose behaviour was destroyed";
}

TEST(FrameLoop, KeysTypedInLaterFramesAreSeenOnlyInTheirOwnFrame) {
    Engine e;
    for (char32_t c : {U'a', U'b'}) {
        e.input().inject_char(c);
        e.step(kFrame);
        // In the second round a key left over from the first would make this 2.
        ASSERT_EQ(e.input().keys().size(), 1u);
        EXPECT_EQ(e.input().keys()[0].ch, c);
    }
    e.step(kFrame);
    EXPECT_TRUE(e.input().keys().empty());
}

}  // namespace

namespace {

// Behaviours of several sizes, the largest past the pool's blocks, each filling its own bytes
// with a pattern of its own: blocks that overlapped, or came back too small, would mix them.
template <std::size_t N>
class Filled : public Behaviour {
  public:
    explicit Filled(unsigned char mark) : mark_(mark) { bytes_.fill(mark); }
    // Compares every byte with the mark given at construction, so a single byte written by a
    // neighbour is enough to fail.
    bool intact() const {
        return std::all_of(bytes_.begin(), bytes_.end(),
                           [&](unsigned char b) { return b == mark_; });
    }

  private:
    unsigned char mark_;
    std::array<unsigned char, N> bytes_{};
};

// The check holds a reference to the behaviour, so it may be called only while the handle is still
// set.
struct Live {
    std::function<bool()> intact;
    Handle<Behaviour> handle;
};

// Hides the size N behind a plain function, so that one vector can hold behaviours of all sizes.
template <std::size_t N>
Live add_filled(GameObject& o, unsigned char mark) {
    auto& b = o.add<Filled<N>>(mark);
    return {[&b] { return b.intact(); }, Handle<Behaviour>(&b)};
}

TEST(FrameLoop, BehavioursOfEverySizeKeepTheirOwnMemoryAsOthersComeAndGo) {
    Engine e;
    GameObject& o = e.create_object("o");
    std::vector<Live> live;
    // Four marks a round over 50 rounds use 1 to 200, which fits an unsigned char, so no two
    // behaviours share a pattern.
    unsigned char mark = 1;
    auto add_round = [&] {
        live.push_back(add_filled<1>(o, mark++));
        live.push_back(add_filled<40>(o, mark++));
        live.push_back(add_filled<200>(o, mark++));
        live.push_back(add_filled<2000>(o, mark++));
    };
    // Round 0 adds four and drops indices 0 and 3, leaving two. Round 1 grows to six, drops 1 and
    // 4 and leaves four. The shifting start varies which sizes are freed, while the list keeps
    // growing.
    for (int round = 0; round < 50; ++round) {
        add_round();
        // Every third one goes, so freed blocks are taken again by the next rounds.
        for (std::size_t i = round % 3; i < live.size(); i += 3)
            if (Behaviour* b = live[i].handle.get()) e.destroy(*b);
        e.step(kFrame);
        // Entries whose behaviour went in the step must leave before the loop below, which would
        // otherwise read destroyed memory through their references.
        std::erase_if(live, [](const Live& l) { return !l.handle; });
        for (const Live& l : live) ASSERT_TRUE(l.intact()) << "round " << round;
    }
}

}  // namespace
