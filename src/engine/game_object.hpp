// Screen objects and their behaviours.
//
// Ownership: the engine owns the root objects of the scene, an object owns its children and its
// behaviours. Everyone else refers to them through Handle<T>, which reads empty once the target
// has been destroyed; destruction is deferred to the end of the frame.
//
// Lifecycle of a behaviour: awake() when it is created (or when its object first becomes active
// in the hierarchy), on_enable()/on_disable() when it starts or stops taking per-frame calls,
// start() before its first update(), update() every frame while it is alive, on_destroy() when
// it is destroyed. A behaviour switched on during a frame gets its first update() in the next
// frame. Every on_enable() is matched by one on_disable() (at the latest when it is destroyed).
//
// Alive: enabled, its object active in the hierarchy, and neither the behaviour nor its object
// (nor a parent) queued for destruction. Only an alive behaviour takes per-frame calls, runs its
// routines, and raises widget events. A subtree queued for destruction takes no more calls until
// it goes at the end of the frame, and then only its on_disable() and on_destroy().
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/block_pool.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"

namespace pig::engine {

class Engine;
class GameObject;
class Behaviour;

// An object's behaviours; the nodes come from the block pool, like the behaviours themselves.
using BehaviourList =
    std::list<std::unique_ptr<Behaviour>, detail::PoolAllocator<std::unique_ptr<Behaviour>>>;

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Color {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    bool operator==(const Color&) const = default;
    static constexpr Color white() { return {255, 255, 255, 255}; }
    static constexpr Color black() { return {0, 0, 0, 255}; }
    static constexpr Color red() { return {220, 40, 40, 255}; }
    static constexpr Color green() { return {40, 180, 60, 255}; }
    static constexpr Color yellow() { return {240, 200, 40, 255}; }
    static constexpr Color gray() { return {128, 128, 128, 255}; }
};

// Placement of an object inside its parent's rectangle, in the parent's units: anchors are
// fractions of the parent, the anchored position and size are offsets from them.
struct RectTransform {
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position{};
    Vec2 size_delta{100, 100};
    Vec2 scale{1, 1};

    Vec2 offset_min() const {
        return {anchored_position.x - size_delta.x * pivot.x,
                anchored_position.y - size_delta.y * pivot.y};
    }
    Vec2 offset_max() const {
        return {anchored_position.x + size_delta.x * (1 - pivot.x),
                anchored_position.y + size_delta.y * (1 - pivot.y)};
    }
    void set_offsets(Vec2 min, Vec2 max) {
        size_delta = {max.x - min.x, max.y - min.y};
        anchored_position = {min.x + size_delta.x * pivot.x, min.y + size_delta.y * pivot.y};
    }
};

class Behaviour : public Object {
  public:
    ~Behaviour() override;

    // From the engine's block pool (block_pool.hpp): screen actions come and go by the thousand.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    GameObject& game_object() const { return *object_; }
    Engine& engine() const;

    bool enabled() const { return enabled_; }
    // Switches the per-frame step on or off.
    void set_enabled(bool on);
    // The one check before anything acts on this behaviour (see the top of this file). It and
    // the other checks the frame loop makes are inline, below GameObject.
    bool alive() const;
    // The older name of alive(), still used by the frontends.
    bool is_active_and_enabled() const { return alive(); }
    // Queued for destruction, itself or with its object: it goes at the end of the frame.
    bool destroy_pending() const;

    // Starts a routine owned by this behaviour; it ends when the behaviour is destroyed. It runs
    // at once up to its first wait when the behaviour is alive; on a switched-off behaviour it
    // waits, paused, for the first routine phase in which the behaviour is alive. On a behaviour
    // queued for destruction it is not started (the id is empty).
    RoutineId start_routine(Routine r);
    void stop_routine(RoutineId id);
    void stop_all_routines();

  protected:
    Behaviour() = default;

    virtual void awake() {}
    virtual void on_enable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}

    // For a behaviour whose next updates would only count down in its own fields, so that a
    // frame with nothing else due costs next to nothing. From its own update(): the engine leaves
    // out its update() in the next `frames` frames in which it would take one, while it stays
    // alive and the frame time stays this frame's. Whatever ends the skip first (the frame it is
    // due, a change to it or to any object's active flag or destruction, a new frame time, its
    // catch_up()), on_skipped() gets the number of updates left out and their frame time and
    // does what they would have done, at the point of the frame where that happens; nothing else
    // may be done there. A kind that skips brings its fields up to date with catch_up() before
    // they are read or written from outside.
    void skip_updates(std::uint32_t frames);
    void catch_up() {
        if (skipping_) catch_up_now();
    }
    virtual void on_skipped(std::uint64_t /*frames*/, float /*frame_time*/) {}

  private:
    friend class GameObject;
    friend class Engine;

    void catch_up_now();

    GameObject* object_ = nullptr;
    BehaviourList::iterator self_;
    std::uint64_t sequence_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enable_sent_ = false;  // on_enable() delivered, its on_disable() not yet
    bool started_ = false;
    bool destroy_pending_ = false;
    // False when its kind keeps the base's empty start() and update(): the frame loop then has
    // nothing to call, and does not list it.
    bool frame_calls_ = true;
    bool listed_ = false;    // in the engine's lists of behaviours taking per-frame calls
    bool skipping_ = false;  // skip_updates() holds, on_skipped() not yet called
};

class GameObject : public Object {
  public:
    ~GameObject() override;

    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    Engine& engine() const { return *engine_; }

    GameObject* parent() const { return parent_; }
    GameObject& add_child(std::string name);
    const std::list<std::unique_ptr<GameObject>>& children() const { return children_; }
    // A descendant by path ("panel/row/name"), or null.
    GameObject* find(std::string_view path) const;

    bool active_self() const { return active_; }
    // These three are read on every frame's path, so they are kept up to date as flags change
    // instead of walking up to the root on each read.
    bool active_in_hierarchy() const { return active_in_tree_; }
    void set_active(bool on);
    // Queued for destruction, itself or with a parent: an object added under a dying parent is
    // dying too.
    bool destroy_pending() const { return dying_; }
    // Active in the hierarchy and not queued for destruction.
    bool alive() const { return active_in_tree_ && !dying_; }

    RectTransform& rect() { return rect_; }
    const RectTransform& rect() const { return rect_; }

    // Creates a behaviour on this object, enabled unless `enabled` is false (the behaviour is
    // constructed with `args`). Its awake() runs now when the object is active.
    template <class T, class... A>
    T& add(A&&... args) {
        static_assert(std::is_base_of_v<Behaviour, T>);
        static_assert(alignof(T) <= alignof(std::max_align_t));
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        owned->frame_calls_ = !keeps_base_frame_calls<T>;
        T& ref = *owned;
        attach(std::move(owned), true);
        return ref;
    }
    template <class T, class... A>
    T& add_disabled(A&&... args) {
        static_assert(std::is_base_of_v<Behaviour, T>);
        static_assert(alignof(T) <= alignof(std::max_align_t));
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        owned->frame_calls_ = !keeps_base_frame_calls<T>;
        T& ref = *owned;
        attach(std::move(owned), false);
        return ref;
    }

    // The first behaviour of kind T that is not being destroyed, or null.
    template <class T>
    T* get() const {
        for (const auto& b : behaviours_)
            if (!b->destroy_pending_)
                if (auto* t = dynamic_cast<T*>(b.get())) return t;
        return nullptr;
    }
    // The first behaviour of kind T on this object or a descendant (depth first).
    template <class T>
    T* get_in_children() const {
        if (T* t = get<T>()) return t;
        for (const auto& c : children_)
            if (T* t = c->template get_in_children<T>()) return t;
        return nullptr;
    }
    std::size_t behaviour_count() const { return behaviours_.size(); }

  private:
    friend class Engine;
    friend class Behaviour;
    GameObject(Engine& engine, std::string name, GameObject* parent);

    // Whether T declares neither start() nor update() of its own (nor does a class between it
    // and Behaviour). A kind that declares one where this friend cannot name it counts as
    // declaring it.
    template <class T>
    static constexpr bool keeps_base_frame_calls = requires {
        requires std::is_same_v<decltype(&T::start), void (Behaviour::*)()>;
        requires std::is_same_v<decltype(&T::update), void (Behaviour::*)()>;
    };

    void attach(std::unique_ptr<Behaviour> b, bool enabled);
    void activate_tree();
    void deactivate_tree();
    // Brings active_in_tree_ of this subtree in line with the active flags, after one changed.
    void refresh_active_in_tree();

    Engine* engine_;
    std::string name_;
    GameObject* parent_;
    std::list<std::unique_ptr<GameObject>>::iterator self_;
    std::list<std::unique_ptr<GameObject>> children_;
    BehaviourList behaviours_;
    RectTransform rect_;
    bool active_ = true;
    bool destroy_pending_ = false;
    bool persistent_ = false;
    // Derived from the flags above and the parents' (see the readers above).
    bool active_in_tree_ = true;
    bool dying_ = false;
};

inline Engine& Behaviour::engine() const {
    return object_->engine();
}

inline bool Behaviour::alive() const {
    return enabled_ && !destroy_pending_ && object_ && object_->alive();
}

inline bool Behaviour::destroy_pending() const {
    return destroy_pending_ || (object_ && object_->destroy_pending());
}

}  // namespace pig::engine
