/*
 * Runs coroutine routines on a hand-stepped engine and checks in which frame, and in which phase
 * of it, they resume, pause and end. A test starts routines on a behaviour, moves time on with
 * step or run_frames, then compares a stage number, a flag or an ordered list of text events with
 * what it expects. The coroutines write through references to the test's own locals, so those
 * locals have to stay alive while a routine can still run or be destroyed. Where engine teardown
 * may add events, the list is declared before the engine and so dies after it.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "log/log.hpp"
#include "recorder.hpp"

using pig::log::LogLevel;

using pig::log::set_log_capture;

using namespace pig::engine;
using namespace pig::engine::testing;

namespace {

// An owner with no callbacks of its own, so events in a test that uses it come from the routines
// or from other behaviours.
struct Host : Behaviour {};

// Sets a flag when the routine's frame is destroyed.
struct Guard {
    // Points at the test's flag, which has to outlive the routine's frame because the destructor
    // writes through it.
    bool* gone;
    ~Guard() { *gone = true; }
};

// The value of stage tells where the coroutine stands: 1 while it is in the wait, 2 once it is
// past it. The seconds are copied into the frame, but stage refers to the caller's variable.
Routine after_seconds(float s, int& stage) {
    stage = 1;
    co_await wait_seconds(s);
    stage = 2;
}

// Three events with two waits between them, so two resumptions take it to its end.
Routine frames(Calls& calls) {
    calls.push_back("r:0");
    co_await next_frame();
    calls.push_back("r:1");
    co_await next_frame();
    calls.push_back("r:2");
}

// The loop has no exit, so the guard can fire only when something else destroys the suspended
// frame. A true flag therefore proves destruction, not a normal finish.
Routine forever(bool& gone) {
    Guard g{&gone};
    for (;;) co_await next_frame();
}

}  // namespace

TEST(RoutineTest, RunsAtOnceToItsFirstWait) {
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    int stage = 0;
    // No step lies between the start and the check, so stage 1 cannot have come from a frame.
    h.start_routine(after_seconds(1, stage));
    EXPECT_EQ(stage, 1);
}

TEST(RoutineTest, WaitEndsInTheFirstFramePastItsTime) {
    // 0.5 s at 1/64 s a frame: 32 frames make exactly 0.5 s, the wait is over in that frame.
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    int stage = 0;
    h.start_routine(after_seconds(0.5f, stage));
    // 31 frames make 31/64 = 0.484375 s, just short of 0.5 s. Multiples of 1/64 are exact in
    // binary floating point, so the sum has no rounding that could move the end by a frame.
    e.run_frames(31, kFrame);
    EXPECT_EQ(stage, 1);
    e.step(kFrame);
    EXPECT_EQ(stage, 2);
}

TEST(RoutineTest, GameTimeWaitsStandStillAtTimeScaleZero) {
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    int scaled = 0;
    bool real_done = false;
    // Two waits of the same length, one on game time and one on real time, so the time scale alone
    // can tell them apart.
    h.start_routine(after_seconds(0.25f, scaled));
    // The flag goes in as a parameter and not as a capture: a coroutine's frame keeps its
    // parameters, while captures stay in the closure object, which here is a temporary gone long
    // before the first resumption.
    h.start_routine([](bool& done) -> Routine {
        co_await wait_seconds_realtime(0.25f);
        done = true;
    }(real_done));
    e.clock().set_time_scale(0);
    // 64 frames are one real second, four times the wait, yet no game time at all.
    e.run_frames(64, kFrame);
    EXPECT_EQ(scaled, 1);
    EXPECT_TRUE(real_done);
    e.clock().set_time_scale(1);
    // 16/64 s is exactly the 0.25 s of the wait, so it ends here with nothing owed or gained from
    // the frames at scale zero.
    e.run_frames(16, kFrame);
    EXPECT_EQ(scaled, 2);
}

TEST(RoutineTest, NextFrameResumesOncePerFrame) {
    Calls calls;
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    h.start_routine(frames(calls));
    EXPECT_EQ(calls, (Calls{"r:0"}));
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"r:0", "r:1"}));
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"r:0", "r:1", "r:2"}));
}

TEST(RoutineTest, FrameOrderIsUpdateRoutineEndOfFrameDestroy) {
    Calls calls;  // outlives the engine, which records destruction into it
    Engine e;
    GameObject& o = e.create_object("o");
    auto& r = o.add<Recorder>(calls, "b");
    e.step(kFrame);  // start + first update out of the way
    calls.clear();
    // Both of its waits end within the next step: it resumes in the routine phase, then again at
    // the end of that same frame.
    r.start_routine([](Calls& c) -> Routine {
        co_await next_frame();
        c.push_back("routine");
        co_await end_of_frame();
        c.push_back("end-of-frame");
    }(calls));
    // Adds a second event after the recorder's own "b:update", as the expected list shows.
    r.on_update = [&] { calls.push_back("update"); };
    GameObject& doomed = e.create_object("doomed");
    doomed.add<Recorder>(calls, "d");
    // Uses up the doomed object's start and first update, which would otherwise land in the frame
    // that is measured.
    e.step(kFrame);
    calls.clear();
    // Asked for outside a frame, yet the object's disable and destroy events come at the end of
    // the next step, after the routines.
    e.destroy(doomed);
    r.start_routine([](Calls& c) -> Routine {
        co_await next_frame();
        c.push_back("routine2");
    }(calls));
    e.step(kFrame);
    // Nothing left of the first routine: it finished in the previous frame.
    // The doomed object takes no more updates once its destruction is asked for.
    const Calls expected{"b:update", "update", "routine2", "d:disable", "d:destroy"};
    EXPECT_EQ(calls, expected);
}

TEST(RoutineTest, EndOfFrameComesAfterEveryRoutineOfTheFrame) {
    Calls calls;
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    // Started first on purpose: by start order alone "eof" would lead, so the expected order can
    // come only from the phases.
    h.start_routine([](Calls& c) -> Routine {
        co_await end_of_frame();
        c.push_back("eof");
    }(calls));
    h.start_routine([](Calls& c) -> Routine {
        co_await next_frame();
        c.push_back("frame");
    }(calls));
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"frame", "eof"}));
}

TEST(RoutineTest, WaitUntilChecksOncePerFrame) {
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    int checks = 0;
    bool open = false, done = false;
    h.start_routine([](int& n, bool& o, bool& d) -> Routine {
        // The predicate refers to the coroutine's parameters, which live in its frame and so
        // remain valid across the suspensions.
        co_await wait_until{[&] {
            ++n;
            return o;
        }};
        d = true;
    }(checks, open, done));
    e.run_frames(3, kFrame);
    EXPECT_FALSE(done);
    EXPECT_EQ(checks, 4);  // once when awaited, once per frame
    // Opened between frames, the condition goes unnoticed until the check in the next step.
    open = true;
    e.step(kFrame);
    EXPECT_TRUE(done);
}

TEST(RoutineTest, RoutinesEndWithTheirBehaviour) {
    Engine e;
    GameObject& o = e.create_object("o");
    auto& h = o.add<Host>();
    bool gone = false;
    h.start_routine(forever(gone));
    e.run_frames(3, kFrame);
    EXPECT_FALSE(gone);
    // Destroys the behaviour and leaves its object in place, so the routine's end depends on its
    // direct owner.
    e.destroy(h);
    e.step(kFrame);
    EXPECT_TRUE(gone) << "the routine's frame is destroyed with its behaviour";
}

TEST(RoutineTest, RoutinesEndWithTheirObjectAndCanBeStopped) {
    Engine e;
    GameObject& o = e.create_object("o");
    auto& h = o.add<Host>();
    bool a = false, b = false;
    const RoutineId ra = h.start_routine(forever(a));
    h.start_routine(forever(b));
    // Both routines have the same owner and the same body, so the id is what singles out the one
    // to stop: a's guard fires and b's does not.
    h.stop_routine(ra);
    e.step(kFrame);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    e.destroy(o);
    e.step(kFrame);
    EXPECT_TRUE(b);
}

TEST(RoutineTest, AFailingRoutineIsLoggedAndEnds) {
    Engine e;
    auto& h = e.create_object("o").add<Host>();
    std::vector<std::string> errors;
    set_log_capture([&](LogLevel l, std::string_view s) {
        if (l == LogLevel::error) errors.emplace_back(s);
    });
    h.start_routine([]() -> Routine {
        co_await next_frame();
        throw std::runtime_error("bad routine");
    }());
    // The first frame throws. The second shows that the failed routine is not resumed or logged
    // again, as exactly one error is expected.
    e.run_frames(2, kFrame);
    // Takes the capture away before the local list it refers to goes out of scope.
    set_log_capture({});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad routine"), std::string::npos);
}

TEST(RoutineTest, PausedWhileTheObjectIsInactive) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    auto& h = o.add<Host>();
    h.start_routine(frames(calls));
    o.set_active(false);
    e.run_frames(3, kFrame);
    EXPECT_EQ(calls, (Calls{"r:0"}));
    o.set_active(true);
    // One active frame gives one event, "r:1". The three frames missed while inactive are not made
    // up, or "r:2" would be here too.
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"r:0", "r:1"}));
}

TEST(RoutineTest, ResumedInStartOrderAndAStartDuringThePhaseWaitsForTheNext) {
    Calls calls;
    Engine e;
    // Behaviours created in the other order: only the start order counts.
    auto& late_host = e.create_object("late").add<Host>();
    auto& early_host = e.create_object("early").add<Host>();
    // The tag is taken by value, so the frame owns its text after the caller's temporary string is
    // gone.
    auto tagged = [](Calls& c, std::string tag) -> Routine {
        for (;;) {
            co_await next_frame();
            c.push_back(tag);
        }
    };
    early_host.start_routine(tagged(calls, "b"));
    // The inner routine is made before the phase but handed over and started inside it, on the
    // other host.
    late_host.start_routine([](Calls& c, Host& h, Routine inner) -> Routine {
        co_await next_frame();
        c.push_back("a");
        h.start_routine(std::move(inner));
    }(calls, early_host, tagged(calls, "c")));
    e.step(kFrame);
    EXPECT_EQ(calls, (Calls{"b", "a"})) << "c, started in this phase, waits";
    calls.clear();
    e.step(kFrame);
    // "a" is missing because that routine ended after its one event, and "c" follows "b" because
    // it was started later.
    EXPECT_EQ(calls, (Calls{"b", "c"}));
}

TEST(RoutineTest, APausedWaitKeepsCounting) {
    Engine e;
    GameObject& o = e.create_object("o");
    auto& h = o.add<Host>();
    int stage = 0;
    h.start_routine(after_seconds(0.25f, stage));
    o.set_active(false);
    e.run_frames(64, kFrame);  // a second, four times the wait
    EXPECT_EQ(stage, 1);
    o.set_active(true);
    e.step(kFrame);
    EXPECT_EQ(stage, 2) << "the wait ran out while paused: it ends in the first frame back";
}

namespace {

// Records its frame's destruction into the list.
struct Noted {
    // The list has to outlive the routine's frame.
    Calls* calls;
    std::string tag;
    // A list entry, unlike a flag, also shows where the destruction falls among the other events.
    ~Noted() { calls->push_back(tag); }
};

}  // namespace

// The end-of-frame phase is left out when nothing can need it; each of these needs it.
TEST(RoutineTest, EndOfFramePhaseRunsWheneverARoutineNeedsIt) {
    struct Case {
        const char* name;
        // Sets up routines on `h` (outside a frame, after one frame has run), then steps.
        std::function<void(Engine&, Host& h, Calls&)> run;
        // The cases add "frame" after a step returns, so what stands before it happened inside
        // that step.
        Calls expected;
    };
    const Case cases[] = {
        {"a routine that waits for every end of frame",
         [](Engine& e, Host& h, Calls& c) {
             h.start_routine([](Calls& c) -> Routine {
                 for (int i = 0; i < 3; ++i) {
                     co_await end_of_frame();
                     c.push_back("eof" + std::to_string(i));
                 }
             }(c));
             for (int i = 0; i < 3; ++i) {
                 e.step(kFrame);
                 c.push_back("frame");
             }
         },
         {"eof0", "frame", "eof1", "frame", "eof2", "frame"}},
        {"an end-of-frame wait after frames of next-frame waits",
         [](Engine& e, Host& h, Calls& c) {
             h.start_routine([](Calls& c) -> Routine {
                 co_await next_frame();
                 co_await next_frame();
                 c.push_back("routine");
                 co_await end_of_frame();
                 c.push_back("eof");
             }(c));
             e.step(kFrame);
             c.push_back("frame");
             e.step(kFrame);
             c.push_back("frame");
         },
         {"frame", "routine", "eof", "frame"}},
        {"an end-of-frame wait started by a routine in the routine phase",
         [](Engine& e, Host& h, Calls& c) {
             h.start_routine([](Calls& c, Host& h) -> Routine {
                 co_await next_frame();
                 // The new routine runs at once to its end-of-frame wait, and that phase is still
                 // ahead in this frame. A next-frame wait begun here would instead last until the
                 // following one.
                 h.start_routine([](Calls& c) -> Routine {
                     co_await end_of_frame();
                     c.push_back("eof");
                 }(c));
                 c.push_back("routine");
             }(c, h));
             e.step(kFrame);
             c.push_back("frame");
         },
         {"routine", "eof", "frame"}},
        {"an end-of-frame wait paused with its object for a frame",
         [](Engine& e, Host& h, Calls& c) {
             h.start_routine([](Calls& c) -> Routine {
                 co_await end_of_frame();
                 c.push_back("eof");
             }(c));
             // The wait is not dropped while the object is inactive: the first step passes without
             // "eof", and the second, active again, delivers it.
             h.game_object().set_active(false);
             e.step(kFrame);
             c.push_back("frame");
             h.game_object().set_active(true);
             e.step(kFrame);
             c.push_back("frame");
         },
         {"frame", "eof", "frame"}},
        {"a routine whose owner a later routine destroys ends before the owner goes",
         [](Engine& e, Host& h, Calls& c) {
             // Added after the setup frame, so its start and first update fall in the measured
             // step, ahead of the routine phase.
             auto& victim = h.game_object().add<Recorder>(c, "v");
             victim.start_routine([](Calls& c) -> Routine {
                 Noted n{&c, "v-routine-gone"};
                 for (;;) co_await next_frame();
             }(c));
             h.start_routine([](Engine& e, Recorder& v) -> Routine {
                 co_await next_frame();
                 // Happens during the routine phase, while the victim's own routine is suspended
                 // with a live local in its frame.
                 e.destroy(v);
             }(e, victim));
             c.clear();  // the victim's awake and enable
             e.step(kFrame);
         },
         {"v:start", "v:update", "v-routine-gone", "v:disable", "v:destroy"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Calls calls;
        Engine e;
        auto& h = e.create_object("o").add<Host>();
        e.step(kFrame);
        k.run(e, h, calls);
        EXPECT_EQ(calls, k.expected);
    }
}
