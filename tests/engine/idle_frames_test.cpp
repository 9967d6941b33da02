// Idle frames (Engine::step_idle): a loop that runs the frames ahead in which nothing is due in
// one call sees what a loop stepping every frame sees, call for call and bit for bit on the clock;
// the run stops right before the first frame with something to do, and is empty whenever the
// next frame has anything to do.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "recorder.hpp"

using namespace pig::engine;
using namespace pig::engine::testing;

namespace {

// Not exact in binary: a clock that summed the frames in another order would drift apart.
constexpr float kTick = 1.0f / 60;

// Leaves out `skip` updates after each one it takes, noting the calls with the clock's reading.
class Skipper : public Behaviour {
  public:
    Skipper(Calls& calls, std::string tag, std::uint32_t skip)
        : calls_(calls), tag_(std::move(tag)), skip_(skip) {}

    std::function<void()> after_update;

  protected:
    void update() override {
        note("update");
        skip_updates(skip_);
        if (after_update) after_update();
    }
    void on_skipped(std::uint64_t frames, float frame_time) override {
        note("skipped " + std::to_string(frames) + " of " + std::to_string(frame_time));
    }

  private:
    void note(const std::string& what) {
        const Clock& c = engine().clock();
        calls_.push_back(tag_ + ":" + what + " @" + std::to_string(c.frame_count()) + " " +
                         std::to_string(c.time()));
    }
    Calls& calls_;
    std::string tag_;
    std::uint32_t skip_;
};

// A routine that notes each time a wait of game time has passed.
class Ticker : public Behaviour {
  public:
    explicit Ticker(Calls& calls) : calls_(calls) {}
    Routine tick(float seconds) {
        for (;;) {
            co_await wait_seconds(seconds);
            calls_.push_back("tick @" + std::to_string(engine().clock().frame_count()));
        }
    }

  private:
    Calls& calls_;
};

// What a loop between frames reads.
struct Reading {
    std::uint64_t frame;
    double time, unscaled_time;
    float delta, unscaled_delta;
    bool pointer_down;
    std::size_t calls;
    bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
    *os << "frame " << r.frame << " time " << r.time << "/" << r.unscaled_time << " delta "
        << r.delta << "/" << r.unscaled_delta << " pointer " << r.pointer_down << " calls "
        << r.calls;
}

Reading read(Engine& e, const Calls& calls) {
    const Clock& c = e.clock();
    return {c.frame_count(),
            c.time(),
            c.unscaled_time(),
            c.delta_time(),
            c.unscaled_delta_time(),
            e.input().pointer_down(),
            calls.size()};
}

struct World {
    Calls calls;
    float frame_time = kTick;
};

struct IdleCase {
    const char* name;
    std::function<void(Engine&, World&)> build;
    std::uint64_t event_frame;  // the event comes right after this frame (0: none)
    std::function<void(Engine&, World&)> event;
    std::uint64_t idle_frames;  // of the 40, those the idle loop runs through step_idle
};

void PrintTo(const IdleCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint64_t kFrames = 40;

struct Trace {
    Calls calls;
    std::vector<Reading> readings;  // by frame; the idle loop's only where it stops
    std::uint64_t idle = 0;
};

// Every frame stepped, read after each.
Trace step_by_step(const IdleCase& c) {
    Trace r;
    Engine e;
    World w;
    c.build(e, w);
    for (std::uint64_t f = 1; f <= kFrames; ++f) {
        e.step(w.frame_time);
        r.readings.push_back(read(e, w.calls));
        if (f == c.event_frame) c.event(e, w);
    }
    e.clear();
    r.calls = w.calls;
    return r;
}

// The idle frames ahead in one call, up to the event at most.
Trace idle_runs(const IdleCase& c) {
    Trace r;
    Engine e;
    World w;
    c.build(e, w);
    r.readings.resize(kFrames);
    std::uint64_t f = 0;
    while (f < kFrames) {
        const std::uint64_t stop = c.event_frame > f ? c.event_frame : kFrames;
        std::uint64_t n = e.step_idle(w.frame_time, stop - f);
        r.idle += n;
        if (n == 0) {
            e.step(w.frame_time);
            n = 1;
        }
        f += n;
        EXPECT_EQ(e.clock().frame_count(), f);
        r.readings[f - 1] = read(e, w.calls);
        if (f == c.event_frame) c.event(e, w);
    }
    e.clear();
    r.calls = w.calls;
    return r;
}

class IdleFrames : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleFrames, ALoopThatRunsThemAtOnceSeesWhatOneSteppingEveryFrameSees) {
    const IdleCase& c = GetParam();
    const Trace every = step_by_step(c);
    const Trace idle = idle_runs(c);
    EXPECT_EQ(idle.calls, every.calls);
    // Read only where the idle loop stopped.
    for (std::uint64_t f = 0; f < kFrames; ++f) {
        if (idle.readings[f].frame == 0) continue;
        EXPECT_EQ(idle.readings[f], every.readings[f]) << "after frame " << f + 1;
    }
    EXPECT_EQ(idle.readings.back(), every.readings.back());
    EXPECT_EQ(idle.idle, c.idle_frames);
}

void one_skipper(Engine& e, World& w) {
    e.create_object("o").add<Skipper>(w.calls, "s", 9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleFrames,
    ::testing::Values(
        IdleCase{"no_object", [](Engine&, World&) {}, 0, nullptr, kFrames},
        // Updates in frames 1, 11, 21, 31: nine idle frames after each.
        IdleCase{"one_skipper", one_skipper, 0, nullptr, 36},
        IdleCase{"skippers_due_in_different_frames",
                 [](Engine& e, World& w) {
                     GameObject& o = e.create_object("o");
                     o.add<Skipper>(w.calls, "a", 9);
                     o.add<Skipper>(w.calls, "b", 6);
                 },
                 0, nullptr,
                 // Updates: a in 1, 11, 21, 31; b in 1, 8, 15, 22, 29, 36. Frames with one: 9.
                 31},
        IdleCase{"one_that_takes_every_update",
                 [](Engine& e, World& w) {
                     GameObject& o = e.create_object("o");
                     o.add<Skipper>(w.calls, "s", 9);
                     o.add<Recorder>(w.calls, "r");
                 },
                 0, nullptr, 0},
        IdleCase{"a_switched_off_one_beside_a_skipper",
                 [](Engine& e, World& w) {
                     GameObject& o = e.create_object("o");
                     o.add<Skipper>(w.calls, "s", 9);
                     o.add_disabled<Recorder>(w.calls, "r");
                 },
                 0, nullptr, 36},
        IdleCase{"a_timed_routine",
                 [](Engine& e, World& w) {
                     auto& t = e.create_object("o").add<Ticker>(w.calls);
                     t.start_routine(t.tick(0.1f));
                 },
                 0, nullptr, 0},
        // The frame time changes after frame 5: frames 2-5 are caught up in frame 6, which is an
        // update; the skip asked for there ends in frame 16 with the new frame time.
        IdleCase{"frame_time_changed", one_skipper, 5,
                 [](Engine&, World& w) { w.frame_time = 2 * kTick; }, 35},
        IdleCase{"time_scale_changed", one_skipper, 5,
                 [](Engine& e, World&) { e.clock().set_time_scale(0.75f); }, 35},
        IdleCase{"frame_time_changed_to_one_below_zero", one_skipper, 5,
                 [](Engine&, World& w) { w.frame_time = -kTick; }, 35},
        IdleCase{"pointer_pressed", one_skipper, 5,
                 [](Engine& e, World&) { e.input().inject_pointer_down(); },
                 // Frames 6 (the press) and 7 (its release) have input to take.
                 34},
        IdleCase{"object_destroyed", one_skipper, 5,
                 [](Engine& e, World&) { e.destroy(*e.find("o")); },
                 // Frames 2-5, and 8-40: it goes in frame 6, its place in the list in frame 7.
                 37},
        IdleCase{"behaviour_added", one_skipper, 5,
                 [](Engine& e, World& w) { e.find("o")->add<Skipper>(w.calls, "late", 3); },
                 // Frames 2-5; then updates of s in 11, 21, 31 and of late in 6, 10, ... 38.
                 4 + 23},
        IdleCase{"scene_requested",
                 [](Engine& e, World& w) {
                     e.register_scene(1, "next", [&w](Engine& en) { one_skipper(en, w); });
                     one_skipper(e, w);
                 },
                 5, [](Engine& e, World&) { e.load_scene(1); },
                 // Frames 2-5; frame 6 loads the scene, its skipper's first update is in 7.
                 4 + 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdleFrames, StopRightBeforeTheFrameInWhichASkipEnds) {
    Calls calls;
    Engine e;
    e.create_object("o").add<Skipper>(calls, "s", 5);
    e.step(kFrame);  // its update, then frames 2-6 left out
    EXPECT_EQ(e.step_idle(kFrame, 100), 5u);
    EXPECT_EQ(e.clock().frame_count(), 6u);
    EXPECT_EQ(e.step_idle(kFrame, 100), 0u) << "frame 7 is due";
    EXPECT_EQ(e.clock().frame_count(), 6u);
    e.step(kFrame);
    EXPECT_EQ(calls.size(), 3u) << "update, catch-up of five, update in frame 7";
    EXPECT_EQ(e.step_idle(kFrame, 2), 2u) << "at most as many as asked for";
}

TEST(IdleFrames, NoneRunWhileTheNextFrameHasInputOrWhileAFrameRuns) {
    Calls calls;
    Engine e;
    GameObject& o = e.create_object("o");
    o.add<Skipper>(calls, "s", 20);
    e.step(kFrame);
    const std::vector<std::pair<const char*, std::function<void()>>> inputs{
        {"a key", [&] { e.input().inject_key(Key::Enter); }},
        {"a character", [&] { e.input().inject_char(U'x'); }},
        {"touches", [&] { e.input().inject_touches(2); }},
        {"a press", [&] {
             e.input().inject_pointer_down(Vec2{1, 2});
         }}};
    for (const auto& [what, inject] : inputs) {
        inject();
        EXPECT_EQ(e.step_idle(kFrame, 3), 0u) << what;
        e.step(kFrame);
        EXPECT_FALSE(e.input().keys().empty() && !e.input().pointer_down() &&
                     e.input().touch_count() == 0)
            << what << " reaches its frame";
        e.input().inject_touches(0);
        e.step(kFrame);  // lifts the touches, clears the frame's keys and press
        e.step(kFrame);
    }
    // Every listed behaviour skips once this one has asked to: only the frame it runs in is left.
    auto& late = o.add<Skipper>(calls, "late", 20);
    std::uint64_t inside = 1;
    late.after_update = [&] { inside = e.step_idle(kFrame, 3); };
    e.step(kFrame);
    EXPECT_EQ(inside, 0u);
    EXPECT_EQ(e.step_idle(kFrame, 3), 3u) << "between frames";
}

// The idle runs of run_frames and the clock they leave, against steps of the same frame time.
TEST(IdleFrames, RunFramesWithoutAConditionLeavesTheClockOfAsManySteps) {
    Calls stepped_calls, run_calls;
    double stepped_time = 0, stepped_unscaled = 0;
    {
        Engine e;
        e.clock().set_time_scale(0.3f);
        e.create_object("o").add<Skipper>(stepped_calls, "s", 7);
        for (int i = 0; i < 1000; ++i) e.step(kTick);
        stepped_time = e.clock().time();
        stepped_unscaled = e.clock().unscaled_time();
        e.clear();  // catches up what was left out since the last update
    }
    Engine e;
    e.clock().set_time_scale(0.3f);
    e.create_object("o").add<Skipper>(run_calls, "s", 7);
    EXPECT_EQ(e.run_frames(1000, kTick), 1000u);
    EXPECT_EQ(e.clock().frame_count(), 1000u);
    EXPECT_EQ(e.clock().time(), stepped_time);
    EXPECT_EQ(e.clock().unscaled_time(), stepped_unscaled);
    e.clear();
    EXPECT_EQ(run_calls, stepped_calls);
}

}  // namespace
