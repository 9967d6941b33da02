#include "engine/engine.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/device.hpp"
#include "log/log.hpp"

using pig::log::log_error;

namespace pig::engine {

Engine::Engine() {
    // Throwing before live_ is assigned leaves the first engine current: a constructor that throws
    // gets no destructor call, so nothing resets live_.
    if (live_) throw std::logic_error("only one engine may be live at a time");
    live_ = this;
}

Engine::~Engine() {
    // Destruction hooks run in here and may still ask for Engine::current(), so live_ is dropped
    // last.
    clear();
    for (auto& e : routines_)
        if (e.handle) e.handle.destroy();
    routines_.clear();
    live_ = nullptr;
}

void Engine::no_live_engine() {
    throw std::logic_error("no live engine");
}

GameObject& Engine::create_object(std::string name) {
    auto owned = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name), nullptr));
    GameObject& ref = *owned;
    roots_.push_back(std::move(owned));
    // The object keeps its own list position, which stays valid while other roots come and go, so
    // destroy_now() can erase it without a search.
    ref.self_ = std::prev(roots_.end());
    return ref;
}

namespace {
GameObject* find_in(const std::list<std::unique_ptr<GameObject>>& list, std::string_view name) {
    for (const auto& o : list) {
        // A dying object hides its whole subtree from the search, not just itself.
        if (o->destroy_pending()) continue;
        if (o->name() == name) return o.get();
        if (GameObject* f = find_in(o->children(), name)) return f;
    }
    return nullptr;
}

// Lists parents before their children; destroy_now() walks the result backwards to get children
// first.
void mark_tree(GameObject& o, std::vector<GameObject*>& order) {
    order.push_back(&o);
    for (const auto& c : o.children()) mark_tree(*c, order);
}
}  // namespace

GameObject* Engine::find(std::string_view name) const {
    return find_in(roots_, name);
}

void Engine::destroy(GameObject& object) {
    if (object.destroy_pending_) return;
    ++destroys_;
    catch_up_all();
    // The whole subtree stops taking calls now; it goes at the end of the frame.
    std::vector<GameObject*> tree;
    mark_tree(object, tree);
    for (GameObject* o : tree) o->destroy_pending_ = o->dying_ = true;
    dying_objects_.emplace_back(object);
}

void Engine::destroy(Behaviour& behaviour) {
    if (behaviour.destroy_pending_) return;
    ++destroys_;
    behaviour.destroy_pending_ = true;
    track_enabled(behaviour, false);
    dying_behaviours_.emplace_back(behaviour);
}

void Engine::dont_destroy_on_load(GameObject& object) {
    // unload_scene() looks at the flag on roots alone, so marking a grandchild has to mark, and
    // thereby keep, the whole tree above it.
    GameObject* root = &object;
    while (root->parent_) root = root->parent_;
    root->persistent_ = true;
}

void Engine::register_scene(int index, std::string name, SceneBuilder builder) {
    scenes_[index] = SceneEntry{std::move(name), std::move(builder)};
}

void Engine::load_scene(int index) {
    pending_scene_ = index;
}

const std::string& Engine::scene_name() const {
    // Static, because a reference to it is returned; it serves while scene_index_ is still -1 or
    // names no registered scene.
    static const std::string none;
    auto it = scenes_.find(scene_index_);
    return it == scenes_.end() ? none : it->second.name;
}

void Engine::load_scene_now(int index) {
    auto it = scenes_.find(index);
    if (it == scenes_.end()) {
        log_error("scene {} does not exist", index);
        return;
    }
    // The old scene goes before the index changes, so its destruction hooks still read the old
    // scene_index_; the builder, run last, sees the new index and generation.
    unload_scene();
    scene_index_ = index;
    ++scene_generation_;
    it->second.builder(*this);
}

// While the update phase runs, enabled_ only changes in place: an entry switched off becomes a
// hole, one switched back on before its turn is filled again (it was there when the phase began,
// so it still takes its call), and one that was not there waits in enabled_later_.
void Engine::track_enabled_now(Behaviour& b, bool on) {
    const bool listed_on = on && !b.destroy_pending_;
    if (b.skipping_) catch_up(b);  // it goes off the list: the updates it skipped come first
    b.listed_ = listed_on;
    // The usual cases need no search: an action ends in its own update, the next one (made
    // after it) starts.
    if (!listed_on && updating_ != nullptr && updating_->behaviour == &b) {
        updating_->behaviour = nullptr;
        ++enabled_holes_;
        return;
    }
    const std::uint64_t seq = b.sequence_;
    auto it = enabled_.end();
    if (!enabled_.empty() && seq <= enabled_.back().sequence)
        it =
            std::lower_bound(enabled_.begin(), enabled_.end(), seq,
                             [](const EnabledEntry& e, std::uint64_t s) { return e.sequence < s; });
    const bool listed = it != enabled_.end() && it->sequence == seq;
    if (listed_on) {
        if (listed) {
            if (!it->behaviour) {
                it->behaviour = &b;
                --enabled_holes_;
            }
            return;
        }
        if (update_depth_ == 0) {
            insert_enabled(it, EnabledEntry{seq, &b});
            return;
        }
        // The next action of a list, switched on as the last one ends in its update: it takes the
        // hole at the end, which this phase has passed, so it still waits for the next frame.
        if (it == enabled_.end() && update_depth_ == 1 && !enabled_.empty() &&
            enabled_.back().behaviour == nullptr && enabled_.back().sequence <= turn_) {
            enabled_.back() = EnabledEntry{seq, &b};
            --enabled_holes_;
            return;
        }
        for (auto& e : enabled_later_)
            if (e.sequence == seq) {
                e.behaviour = &b;
                return;
            }
        enabled_later_.push_back(EnabledEntry{seq, &b});
        return;
    }
    if (listed) {
        if (it->behaviour) {
            it->behaviour = nullptr;
            ++enabled_holes_;
        }
        return;
    }
    for (auto& e : enabled_later_)
        if (e.sequence == seq) e.behaviour = nullptr;
}

Engine::EnabledEntry* Engine::entry_of(const Behaviour& b) {
    const std::uint64_t seq = b.sequence_;
    auto it =
        std::lower_bound(enabled_.begin(), enabled_.end(), seq,
                         [](const EnabledEntry& e, std::uint64_t s) { return e.sequence < s; });
    if (it != enabled_.end() && it->sequence == seq && it->behaviour == &b) return &*it;
    return nullptr;
}

// --- skipped updates ---

void Engine::skip_updates(Behaviour& b, std::uint32_t frames) {
    // Only from its own update(): the entry is the one being called.
    if (frames == 0 || updating_ == nullptr || updating_->behaviour != &b || b.skipping_) return;
    const std::uint64_t now = clock_.frame_count();
    updating_->since = now;
    updating_->due = now + frames + 1;
    b.skipping_ = true;
    ++skipping_;
    next_due_ = std::min(next_due_, updating_->due);
    // Every skipping behaviour counts with this frame time: a new one catches them all up.
    skip_frame_time_ = clock_.delta_time();
}

void Engine::catch_up(Behaviour& b) {
    if (EnabledEntry* e = entry_of(b); e != nullptr && e->due != 0) catch_up(*e);
}

void Engine::catch_up(EnabledEntry& e) {
    Behaviour& b = *e.behaviour;
    const std::uint64_t now = clock_.frame_count();
    // The frames after its last update up to now, this one only once its turn has come.
    std::uint64_t frames = 0;
    if (now > e.since) frames = now - e.since - 1 + (e.sequence < turn_ ? 1 : 0);
    e.due = 0;
    b.skipping_ = false;
    --skipping_;
    try {
        b.on_skipped(frames, skip_frame_time_);
    } catch (const std::exception& ex) {
        log_error("{}: catching up failed: {}", b.game_object().name(), ex.what());
    }
}

void Engine::catch_up_all_now() {
    // By index: on_skipped() may switch others on, which only moves entries further on.
    for (std::size_t i = 0; i < enabled_.size() && skipping_ != 0; ++i)
        if (enabled_[i].due != 0 && enabled_[i].behaviour != nullptr) catch_up(enabled_[i]);
}

void Engine::compact_enabled_now() {
    // Erasing keeps the remaining order, which the binary searches on sequence depend on.
    std::erase_if(enabled_, [](const EnabledEntry& e) { return !e.behaviour; });
    enabled_holes_ = 0;
}

void Engine::merge_enabled_later_now() {
    for (const auto& e : enabled_later_) {
        if (!e.behaviour) continue;
        auto it =
            std::lower_bound(enabled_.begin(), enabled_.end(), e.sequence,
                             [](const EnabledEntry& x, std::uint64_t s) { return x.sequence < s; });
        insert_enabled(it, e);
    }
    enabled_later_.clear();
}

// Into the hole just before `at`, where there is one (an action that ended makes room for the
// next): the order holds, as the hole's sequence is the smaller.
void Engine::insert_enabled(std::vector<EnabledEntry>::iterator at, const EnabledEntry& e) {
    if (at != enabled_.begin() && std::prev(at)->behaviour == nullptr) {
        *std::prev(at) = e;
        --enabled_holes_;
        return;
    }
    enabled_.insert(at, e);
}

// --- frame loop ---

void Engine::step(float unscaled_delta) {
    if (Device::running_openers() != 0) Device::reap_openers();
    in_frame_ = true;
    clock_.advance(unscaled_delta);
    turn_ = 0;
    if (skipping_ != 0 && clock_.delta_time() != skip_frame_time_) catch_up_all_now();
    input_.begin_frame();
    dispatch_focus_keys();
    run_updates();
    turn_ = kAllTurns;
    const std::uint64_t destroys = destroys_;
    run_routines(false);
    if (end_of_frame_waits_ || destroys_ != destroys) run_routines(true);
    compact_routines();  // nothing to do unless a routine ended or was stopped
    flush_destroyed();
    in_frame_ = false;
    if (pending_scene_) {
        const int index = *pending_scene_;
        pending_scene_.reset();
        load_scene_now(index);
        flush_destroyed();
    }
}

std::uint64_t Engine::step_idle(float unscaled_delta, std::uint64_t max) {
    // Each test below is a part of step() that would do something in the next frame.
    if (max == 0 || in_frame_ || Device::running_openers() != 0 || input_.changes_next_frame() ||
        !input_.keys().empty() || !routines_.empty() || routines_gone_ || !dying_objects_.empty() ||
        !dying_behaviours_.empty() || pending_scene_)
        return 0;
    std::uint64_t frames = max;
    if (!enabled_.empty()) {
        // Every listed behaviour skips, counting with this frame time, until one is due.
        if (skipping_ != enabled_.size() || clock_.delta_for(unscaled_delta) != skip_frame_time_)
            return 0;
        const std::uint64_t next = clock_.frame_count() + 1;
        if (next >= next_due_) return 0;
        frames = std::min(frames, next_due_ - next);
    }
    clock_.advance(unscaled_delta, frames);
    return frames;
}

std::uint64_t Engine::run_frames(std::uint64_t count, float delta,
                                 const std::function<bool()>& until) {
    std::uint64_t n = 0;
    while (n < count) {
        if (until && until()) break;
        // Without a condition nobody looks between frames: the idle ones go in one run.
        if (!until) {
            n += step_idle(delta, count - n);
            if (n == count) break;
        }
        step(delta);
        ++n;
    }
    return n;
}

void Engine::dispatch_focus_keys_now() {
    Behaviour* f = focus_.get();
    if (!f || !f->alive()) return;
    auto* receiver = dynamic_cast<TextReceiver*>(f);
    if (!receiver) return;
    // Keys after the one that ended the edit (a pasted line's rest) are not the field's.
    for (const KeyPress& k : input_.keys()) {
        // Receiving a key may move the focus or end the field, so both are tested again for every
        // key.
        if (focus_.get() != f || !f->alive()) break;
        receiver->receive_key(k);
    }
}

void Engine::run_updates_now() {
    compact_enabled();
    // What was listed when the phase began; the vector keeps its shape until the phase ends.
    const std::size_t count = enabled_.size();
    const std::uint64_t now = clock_.frame_count();
    struct Depth {
        Engine& e;
        EnabledEntry* updating;
        explicit Depth(Engine& engine) : e(engine), updating(engine.updating_) {
            ++e.update_depth_;
        }
        ~Depth() {
            e.updating_ = updating;
            if (--e.update_depth_ == 0) e.merge_enabled_later();
        }
    } depth(*this);
    next_due_ = ~std::uint64_t{0};  // the skipping ones met below bring it down
    for (std::size_t i = 0; i < count; ++i) {
        EnabledEntry& entry = enabled_[i];
        if (entry.behaviour == nullptr) continue;
        if (entry.due != 0) {
            if (now < entry.due) {
                next_due_ = std::min(next_due_, entry.due);
                continue;
            }
            turn_ = entry.sequence;
            catch_up(entry);
        }
        turn_ = entry.sequence;
        Behaviour* b = entry.behaviour;
        // An earlier call of this phase may have switched it off or queued it for destruction.
        if (!b || !b->awoken_ || !b->alive()) continue;
        try {
            if (!b->started_) {
                b->started_ = true;
                b->start();
                // Its entry reads null once it is switched off or gone (a scene loaded at once).
                if (entry.behaviour != b || !b->alive()) continue;
            }
            updating_ = &entry;
            b->update();
            updating_ = nullptr;
        } catch (const std::exception& e) {
            updating_ = nullptr;
            log_error("{}: update failed: {}", b->game_object().name(), e.what());
        }
    }
}

// --- routines ---

RoutineId Engine::start_routine(Behaviour& owner, Routine r) {
    // From here the engine owns the coroutine and has to destroy it itself.
    auto h = r.release();
    if (!h) return {};
    if (owner.destroy_pending()) {
        h.destroy();
        return {};
    }
    routines_.push_back(RoutineEntry{++next_routine_, Handle<Behaviour>(owner), h});
    const std::size_t index = routines_.size() - 1;
    // Copied before resuming: the first stretch of the routine runs inside this call and may start
    // others, which can reallocate routines_.
    const std::uint64_t id = routines_[index].id;
    // A switched-off owner: its wait is Ready, so the first step comes once it is alive.
    if (owner.alive()) resume(routines_[index]);
    return RoutineId{id};
}

bool Engine::resume(RoutineEntry& e) {
    ++routine_depth_;
    // The entry may move while the routine runs (it may start others): keep the handle.
    auto h = e.handle;
    h.resume();
    --routine_depth_;
    const bool done = h.done();
    if (done)
        routines_gone_ = true;
    else if (std::holds_alternative<detail::EndOfFrame>(h.promise().wait))
        end_of_frame_waits_ = true;
    return done;
}

void Engine::stop_routine(RoutineId id) {
    for (auto& e : routines_)
        if (e.id == id.value) cancel(e);
}

void Engine::stop_routines_of_now(const Behaviour& owner) {
    bool any = false;
    for (auto& e : routines_)
        if (e.owner.id() == owner.id()) {
            cancel(e);
            any = true;
        }
    if (any && routine_depth_ == 0) compact_routines();
}

void Engine::run_routines_now(bool end_of_frame_phase) {
    // Set again below (or by resume()) for every routine that still waits for an end of frame.
    if (end_of_frame_phase) end_of_frame_waits_ = false;
    const std::size_t count = routines_.size();
    for (std::size_t i = 0; i < count; ++i) {
        RoutineEntry* e = &routines_[i];
        if (e->cancelled || !e->handle || e->handle.done()) continue;
        if (end_of_frame_phase &&
            std::holds_alternative<detail::EndOfFrame>(e->handle.promise().wait))
            end_of_frame_waits_ = true;
        Behaviour* owner = e->owner.get();
        if (!owner || owner->destroy_pending()) {
            cancel(*e);
            continue;
        }
        // Switched off: paused, its wait still counting.
        if (!owner->alive()) continue;
        auto& wait = e->handle.promise().wait;
        bool ready = false;
        if (end_of_frame_phase) {
            if (auto* w = std::get_if<detail::EndOfFrame>(&wait))
                ready = clock_.frame_count() >= w->frame;
        } else if (std::holds_alternative<detail::Ready>(wait)) {
            ready = true;
        } else if (auto* s = std::get_if<detail::UntilScaled>(&wait)) {
            ready = clock_.time() >= s->time;
        } else if (auto* u = std::get_if<detail::UntilUnscaled>(&wait)) {
            ready = clock_.unscaled_time() >= u->time;
        } else if (auto* f = std::get_if<detail::AfterFrame>(&wait)) {
            ready = clock_.frame_count() > f->frame;
        } else if (auto* c = std::get_if<detail::Until>(&wait)) {
            try {
                ready = c->condition && c->condition();
            } catch (const std::exception& ex) {
                log_error("routine condition failed: {}", ex.what());
                cancel(*e);
            }
        }
        if (!ready) continue;
        wait = detail::Ready{};
        if (resume(*e)) cancel(routines_[i]);
    }
}

void Engine::compact_routines_now() {
    routines_gone_ = false;
    std::erase_if(routines_, [](RoutineEntry& e) {
        const bool gone = e.cancelled || !e.handle || e.handle.done() || !e.owner;
        if (gone && e.handle) {
            e.handle.destroy();
            e.handle = {};
        }
        return gone;
    });
}

// --- destruction ---

namespace {
// Takes what is queued into a vector of its own (a destruction hook may queue more, or even
// flush again) while the queue gets the spare's capacity; the spare gets the larger one back.
template <class T, class F>
void take_and_run(std::vector<Handle<T>>& queue, std::vector<Handle<T>>& spare, F&& run) {
    std::vector<Handle<T>> batch = std::move(spare);
    spare = {};
    batch.clear();
    batch.swap(queue);
    // A handle reads empty when its target already went, as when a behaviour was queued and its
    // object was destroyed first.
    for (auto& h : batch)
        if (T* t = h.get()) run(*t);
    batch.clear();
    if (batch.capacity() > spare.capacity()) spare = std::move(batch);
}
}  // namespace

void Engine::flush_destroyed_now() {
    // The common case, one action that ended: no batches to set up.
    while (dying_objects_.empty() && dying_behaviours_.size() == 1) {
        const Handle<Behaviour> h = dying_behaviours_.back();
        dying_behaviours_.pop_back();
        if (Behaviour* b = h.get()) destroy_now(*b);
    }
    while (!dying_objects_.empty() || !dying_behaviours_.empty()) {
        take_and_run(dying_objects_, flushing_objects_, [this](GameObject& o) { destroy_now(o); });
        take_and_run(dying_behaviours_, flushing_behaviours_,
                     [this](Behaviour& b) { destroy_now(b); });
    }
    compact_routines();
}

void Engine::destroy_now(Behaviour& b) {
    b.destroy_pending_ = true;
    track_enabled(b, false);
    run_destroy_hooks(b);
    stop_routines_of(b);
    // Frees the behaviour, so it has to come after everything that uses b.
    b.object_->behaviours_.erase(b.self_);
}

void Engine::run_destroy_hooks(Behaviour& b) {
    try {
        if (b.enable_sent_) {
            // Cleared first, so a set_enabled(false) inside the hook does not deliver on_disable()
            // a second time.
            b.enable_sent_ = false;
            b.on_disable();
        }
        // A behaviour that never got awake() gets no on_destroy() either.
        if (b.awoken_) b.on_destroy();
    } catch (const std::exception& e) {
        log_error("{}: destroy failed: {}", b.object_->name(), e.what());
    }
}

void Engine::destroy_now(GameObject& object) {
    catch_up_all();
    std::vector<GameObject*> order;
    mark_tree(object, order);
    for (GameObject* o : order) {
        o->destroy_pending_ = o->dying_ = true;
        for (auto& b : o->behaviours_) {
            b->destroy_pending_ = true;
            track_enabled(*b, false);
        }
    }
    // Children before their parents.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (auto& b : (*it)->behaviours_) {
            run_destroy_hooks(*b);
            stop_routines_of(*b);
        }
    }
    if (object.parent_) {
        object.parent_->children_.erase(object.self_);
    } else {
        roots_.erase(object.self_);
    }
}

void Engine::unload_scene() {
    // Collected first, because destroy_now() erases from roots_ and would invalidate the loop's
    // iterator.
    std::vector<GameObject*> doomed;
    for (auto& r : roots_)
        if (!r->persistent_) doomed.push_back(r.get());
    for (GameObject* o : doomed) destroy_now(*o);
    flush_destroyed();
}

// Taking the front until none is left also removes roots that destruction hooks create meanwhile.
void Engine::clear() {
    while (!roots_.empty()) destroy_now(*roots_.front());
    dying_objects_.clear();
    dying_behaviours_.clear();
    compact_routines();
}

}  // namespace pig::engine
