/*
 * Turns changes of enabled flags, active flags and tree membership into lifecycle calls, and
 * passes update skipping and routines on to the engine. Attaching a behaviour and switching its
 * object on both lead to awake() and then on_enable(), with enable_sent_ keeping that call paired
 * with on_disable(). Those calls may re-enter this code, so the flags are set before each one and
 * checked again after awake().
 */
#include "engine/game_object.hpp"

#include <stdexcept>

#include "engine/block_pool.hpp"
#include "engine/engine.hpp"
#include "log/log.hpp"

namespace pig::engine {

// --- Behaviour memory ---

void* Behaviour::operator new(std::size_t size) {
    return detail::pool_allocate(size);
}

// The virtual destructor makes `size` that of the most derived type, so it matches what operator
// new was asked for.
void Behaviour::operator delete(void* p, std::size_t size) noexcept {
    detail::pool_free(p, size);
}

// --- Behaviour ---

Behaviour::~Behaviour() = default;

void Behaviour::skip_updates(std::uint32_t frames) {
    if (object_ != nullptr) engine().skip_updates(*this, frames);
}

void Behaviour::catch_up_now() {
    engine().catch_up(*this);
}

void Behaviour::set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Before attach() only the flag changes, and attach() then overwrites it with its own
    // argument.
    if (object_ == nullptr || destroy_pending()) return;
    engine().track_enabled(*this, on);
    if (on) {
        // Before awake() has run nothing is sent here; attach() or activate_tree() sends
        // on_enable() after it.
        if (awoken_ && !enable_sent_ && object_->active_in_hierarchy()) {
            enable_sent_ = true;
            on_enable();
        }
    } else if (enable_sent_) {
        // Cleared first, so a set_enabled() from inside on_disable() cannot deliver it twice.
        enable_sent_ = false;
        on_disable();
    }
}

RoutineId Behaviour::start_routine(Routine r) {
    return engine().start_routine(*this, std::move(r));
}
void Behaviour::stop_routine(RoutineId id) {
    engine().stop_routine(id);
}
void Behaviour::stop_all_routines() {
    engine().stop_routines_of(*this);
}

// --- GameObject ---

GameObject::GameObject(Engine& engine, std::string name, GameObject* parent)
    : engine_(&engine),
      name_(std::move(name)),
      parent_(parent),
      active_in_tree_(parent == nullptr || parent->active_in_tree_),
      dying_(parent != nullptr && parent->dying_) {}

GameObject::~GameObject() = default;

GameObject& GameObject::add_child(std::string name) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(*engine_, std::move(name), this));
    GameObject& ref = *owned;
    children_.push_back(std::move(owned));
    // A list iterator stays valid while siblings come and go.
    ref.self_ = std::prev(children_.end());
    return ref;
}

// Takes one path part per turn: "panel/row" looks for the child "panel", then for "row" below it.
// An empty path gives this object itself, and among children of equal name the first not queued
// for destruction wins.
GameObject* GameObject::find(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (const auto& c : at->children_)
            if (c->name_ == part && !c->destroy_pending_) {
                next = c.get();
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

void GameObject::set_active(bool on) {
    if (active_ == on) return;
    // A dying subtree only changes its flag.
    const bool calls = !destroy_pending() && (parent_ == nullptr || parent_->active_in_hierarchy());
    // Switching off sends on_disable() while the tree still reads as active; switching on updates
    // the flags first, so awake() and on_enable() already see an active object.
    if (!on) {
        if (calls) deactivate_tree();
        active_ = false;
        refresh_active_in_tree();
    } else {
        active_ = true;
        refresh_active_in_tree();
        if (calls) activate_tree();
    }
}

void GameObject::refresh_active_in_tree() {
    const bool now = active_ && (parent_ == nullptr || parent_->active_in_tree_);
    if (now == active_in_tree_) return;  // then nothing below changes either
    // Skipped updates are settled while the old state still holds.
    engine_->catch_up_all();
    active_in_tree_ = now;
    for (auto& c : children_) c->refresh_active_in_tree();
}

// A subtree queued for destruction takes no activation calls: what it still gets comes when it
// goes, from whether each behaviour's on_enable() has been delivered.
void GameObject::activate_tree() {
    // Behaviours first, then children (parents are ready before their children run).
    for (auto it = behaviours_.begin(); it != behaviours_.end(); ++it) {
        if (destroy_pending_) return;  // also when an awake() of this subtree destroyed it
        // Appending keeps list iterators valid, so this walk also reaches behaviours added by an
        // awake().
        Behaviour& b = **it;
        if (b.destroy_pending_) continue;
        if (!b.awoken_) {
            b.awoken_ = true;
            b.awake();
        }
        // An awake() that added behaviours has already enabled them.
        if (b.enabled_ && !b.enable_sent_ && !b.destroy_pending()) {
            b.enable_sent_ = true;
            b.on_enable();
        }
    }
    for (auto& c : children_)
        if (c->active_ && !destroy_pending_) c->activate_tree();
}

// Children go before their parent's behaviours, the reverse of activate_tree().
void GameObject::deactivate_tree() {
    if (destroy_pending_) return;
    for (auto& c : children_)
        if (c->active_) c->deactivate_tree();
    for (auto& b : behaviours_)
        if (b->enable_sent_ && !b->destroy_pending_) {
            b->enable_sent_ = false;
            b->on_disable();
        }
}

void GameObject::attach(std::unique_ptr<Behaviour> owned, bool enabled) {
    Behaviour& b = *owned;
    b.object_ = this;
    b.enabled_ = enabled;
    b.sequence_ = ++engine_->next_sequence_;
    behaviours_.push_back(std::move(owned));
    b.self_ = std::prev(behaviours_.end());
    // Added to a dying object: it goes with it, never having run.
    if (destroy_pending()) return;
    // Comes before awake(), so an awake() that switches the behaviour off reports that to the
    // engine after this, not before.
    if (enabled) engine_->track_enabled(b, true);
    if (active_in_hierarchy()) {
        b.awoken_ = true;
        b.awake();
        // awake() may have switched the behaviour off, already enabled it by toggling, or
        // destroyed it.
        if (b.enabled_ && !b.enable_sent_ && !b.destroy_pending()) {
            b.enable_sent_ = true;
            b.on_enable();
        }
    }
}

}  // namespace pig::engine
