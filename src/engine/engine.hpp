// The engine: the scene's object tree, the frame loop, the clock, input, scenes and sound output.
// One engine is live at a time (Engine::current()); class-wide game state reaches it from there.
//
// One frame, in order: input, per-frame calls (start, update), routines, end-of-frame routines,
// deferred destruction, then a requested scene switch (the last request of a frame wins).
//
// Orders callers may rely on:
// - Activation. A behaviour added to an active object gets awake() and on_enable() at once. An
//   object made active wakes its subtree parents first: the object's behaviours in the order
//   they were added (each awake() then on_enable()), then its children in order, depth first.
//   Deactivation and destruction go the other way, children before their parents. Deactivation:
//   on_disable() depth first in child order. Destruction: object by object in the reverse of the
//   activation order, each behaviour's on_disable() (when it was enabled) then its on_destroy(),
//   an object's own behaviours still in the order they were added.
// - Per-frame calls. Behaviours in creation order (the order they were added, wherever they sit
//   in the tree, also when switched on later), each start() right before its first update(). One
//   created or switched on during the phase waits for the next frame; one switched off or queued
//   for destruction earlier in the phase is skipped.
// - Routines. Resumed in the order they were started; one started during a phase is resumed
//   next in a later phase. Routines run only while their behaviour is alive (game_object.hpp):
//   paused while it is disabled or its object inactive, ended once either is queued for
//   destruction. Waits keep counting while paused: a wait that ran out meanwhile ends in the
//   first routine phase after the behaviour is alive again.
// - Skipped updates (Behaviour::skip_updates). A skip changes none of the orders above: the
//   updates left out are made up for before anything else reaches the behaviour.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/clock.hpp"
#include "engine/game_object.hpp"
#include "engine/input.hpp"
#include "engine/routine.hpp"

namespace pig::engine {

class AudioSource;

// Builds a scene's objects into the engine.
using SceneBuilder = std::function<void(Engine&)>;

// What a frontend is told about sounds, so it may play them for real.
enum class SoundEvent { play, stop };
using SoundSink = std::function<void(const AudioSource&, SoundEvent)>;

class Engine {
  public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The live engine; fails when there is none.
    static Engine& current() {
        if (!live_) no_live_engine();
        return *live_;
    }
    static bool has_current() { return live_ != nullptr; }

    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    Input& input() { return input_; }

    // Objects at the root of the scene.
    GameObject& create_object(std::string name);
    const std::list<std::unique_ptr<GameObject>>& roots() const { return roots_; }
    // First object with that name, depth first over the whole tree (inactive ones included).
    GameObject* find(std::string_view name) const;

    // Deferred to the end of the frame; handles to the target read empty afterwards.
    void destroy(GameObject& object);
    void destroy(Behaviour& behaviour);
    // Keeps a root object (and its subtree) across scene switches.
    void dont_destroy_on_load(GameObject& object);

    // Scenes by index. A switch requested during a frame happens at its end; the last request of
    // a frame wins. Outside a frame it happens at the end of the next frame.
    void register_scene(int index, std::string name, SceneBuilder builder);
    void load_scene(int index);
    // Loads a scene at once (start-up, tests).
    void load_scene_now(int index);
    int scene_index() const { return scene_index_; }
    const std::string& scene_name() const;
    bool has_scene(int index) const { return scenes_.count(index) != 0; }
    std::uint64_t scene_generation() const { return scene_generation_; }

    // Runs one frame with this much real time elapsed.
    void step(float unscaled_delta);
    // Runs the frames ahead in which nothing is due, at most `max`, each the frame
    // step(unscaled_delta) would run: no input, no per-frame call (every listed behaviour skips
    // its updates past them), no routine, nothing to destroy, no scene to load; so the clock ends
    // as after that many steps. Stops before the first frame with anything to do, and runs none
    // from inside a frame. Returns how many ran. A loop that only watches what frames change may
    // call it before each step, as nothing it watches changes in those frames.
    std::uint64_t step_idle(float unscaled_delta, std::uint64_t max);
    // Runs frames with a fixed frame time (headless); stops early when `until` holds.
    std::uint64_t run_frames(std::uint64_t count, float delta,
                             const std::function<bool()>& until = {});
    bool in_frame() const { return in_frame_; }

    void set_sound_sink(SoundSink sink) { sound_sink_ = std::move(sink); }
    // Whether a frontend plays the sounds (the screens say so when none does).
    bool plays_sound() const { return static_cast<bool>(sound_sink_); }
    void notify_sound(const AudioSource& source, SoundEvent e) {
        if (sound_sink_) sound_sink_(source, e);
    }

    // Focused input field, which receives typed characters.
    void set_focus(Behaviour* field) { focus_ = field; }
    Behaviour* focus() const { return focus_.get(); }

    // Removes every object at once, persistent ones too (end of a run, tests).
    void clear();

  private:
    friend class Behaviour;
    friend class GameObject;

    struct RoutineEntry {
        std::uint64_t id;
        Handle<Behaviour> owner;
        Routine::handle_type handle;
        bool cancelled = false;
    };

    // A behaviour taking per-frame calls; null marks one switched off since. A plain pointer: a
    // behaviour leaves the lists (track_enabled) before it is destroyed.
    struct EnabledEntry {
        std::uint64_t sequence;
        Behaviour* behaviour;
        // While it skips updates (Behaviour::skip_updates): its next update is due in frame
        // `due`, its last one was in frame `since`. 0: it takes every update.
        std::uint64_t due = 0;
        std::uint64_t since = 0;
    };

    // Most calls change nothing (an action is switched off, then destroyed, then flushed), so
    // that test is inline.
    void track_enabled(Behaviour& b, bool on) {
        if (b.frame_calls_ && (on && !b.destroy_pending_) != b.listed_) track_enabled_now(b, on);
    }
    void track_enabled_now(Behaviour& b, bool on);
    EnabledEntry* entry_of(const Behaviour& b);
    void skip_updates(Behaviour& b, std::uint32_t frames);
    void catch_up(Behaviour& b);
    void catch_up(EnabledEntry& e);
    // Before anything that changes whether skipping behaviours are alive, or the frame time.
    void catch_up_all() {
        if (skipping_ != 0) catch_up_all_now();
    }
    void catch_up_all_now();
    RoutineId start_routine(Behaviour& owner, Routine r);
    void stop_routine(RoutineId id);
    void stop_routines_of(const Behaviour& owner) {
        if (!routines_.empty()) stop_routines_of_now(owner);
    }
    void stop_routines_of_now(const Behaviour& owner);
    bool resume(RoutineEntry& e);
    // Nothing to call when every listed behaviour skips this frame.
    void run_updates() {
        if (enabled_.empty()) return;
        if (skipping_ == enabled_.size() && clock_.frame_count() < next_due_) return;
        run_updates_now();
    }
    void run_updates_now();
    // The per-frame phases test inline whether they have anything to do.
    void run_routines(bool end_of_frame_phase) {
        if (!routines_.empty()) run_routines_now(end_of_frame_phase);
    }
    void run_routines_now(bool end_of_frame_phase);
    void compact_routines() {
        if (routines_gone_ && routine_depth_ == 0) compact_routines_now();
    }
    void compact_routines_now();
    void cancel(RoutineEntry& e) {
        e.cancelled = true;
        routines_gone_ = true;
    }
    void compact_enabled() {
        if (enabled_holes_ != 0 && update_depth_ == 0) compact_enabled_now();
    }
    void compact_enabled_now();
    void merge_enabled_later() {
        if (!enabled_later_.empty()) merge_enabled_later_now();
    }
    void merge_enabled_later_now();
    void insert_enabled(std::vector<EnabledEntry>::iterator at, const EnabledEntry& e);
    void flush_destroyed() {
        if (!dying_objects_.empty() || !dying_behaviours_.empty())
            flush_destroyed_now();
        else
            compact_routines();
    }
    void flush_destroyed_now();
    [[noreturn]] static void no_live_engine();
    void destroy_now(GameObject& object);
    void destroy_now(Behaviour& behaviour);
    static void run_destroy_hooks(Behaviour& b);
    void unload_scene();
    void dispatch_focus_keys() {
        if (!input_.keys().empty()) dispatch_focus_keys_now();
    }
    void dispatch_focus_keys_now();

    static inline Engine* live_ = nullptr;

    Clock clock_;
    Input input_;
    std::list<std::unique_ptr<GameObject>> roots_;
    // The per-frame path allocates nothing once these have grown: behaviours in creation
    // order, in a sorted vector that keeps its shape while the update phase walks it.
    std::vector<EnabledEntry> enabled_;
    std::size_t enabled_holes_ = 0;
    // Switched on during the update phase and not in it: they join after the phase.
    std::vector<EnabledEntry> enabled_later_;
    int update_depth_ = 0;
    std::uint64_t next_sequence_ = 0;
    // Skipping behaviours: how many, the earliest frame one may be due (never later than the
    // first due one) and the frame time they count with.
    std::size_t skipping_ = 0;
    std::uint64_t next_due_ = 0;
    float skip_frame_time_ = 0;
    // The update phase's progress: behaviours listed before `turn_` have had this frame's call.
    // 0 before the phase, all of them after it.
    static constexpr std::uint64_t kAllTurns = ~std::uint64_t{0};
    std::uint64_t turn_ = kAllTurns;
    EnabledEntry* updating_ = nullptr;  // whose update() runs

    std::vector<RoutineEntry> routines_;
    std::uint64_t next_routine_ = 0;
    int routine_depth_ = 0;
    bool routines_gone_ = false;  // some entry is finished or cancelled: compaction has work
    // What the end-of-frame phase may have to do: resume a routine that waits for it (this may
    // read true when none does), or end routines whose owner was queued for destruction since
    // the routine phase began (destructions are counted).
    bool end_of_frame_waits_ = false;
    std::uint64_t destroys_ = 0;

    std::vector<Handle<GameObject>> dying_objects_;
    std::vector<Handle<Behaviour>> dying_behaviours_;
    // Spare capacity for flush_destroyed's batches, so a frame that destroys allocates nothing.
    std::vector<Handle<GameObject>> flushing_objects_;
    std::vector<Handle<Behaviour>> flushing_behaviours_;

    struct SceneEntry {
        std::string name;
        SceneBuilder builder;
    };
    std::map<int, SceneEntry> scenes_;
    int scene_index_ = -1;
    std::optional<int> pending_scene_;
    std::uint64_t scene_generation_ = 0;

    SoundSink sound_sink_;
    Handle<Behaviour> focus_;
    bool in_frame_ = false;
};

// The engine's clock and input, for code that runs inside it.
inline Clock& game_clock() {
    return Engine::current().clock();
}
inline Input& game_input() {
    return Engine::current().input();
}

}  // namespace pig::engine
