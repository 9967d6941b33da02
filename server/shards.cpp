/*
 * Guards the hub's state with one mutex per io thread and carries work between threads. Posted
 * work waits in a shard's inbox until take() swaps it out, and work that needs every lock waits in
 * a common list for take_deferred(). Thread-local fields hold the thread's index, the single lock
 * it has and whether it is draining; must_post() and must_defer() decide from the last two.
 */
#include "shards.hpp"

namespace pig::server {

thread_local int Shards::index_ = -1;
thread_local int Shards::holding_ = -1;
thread_local bool Shards::draining_ = false;

int Shards::holding() {
    return holding_;
}

bool Shards::must_post(int shard) {
    return shard >= 0 && (draining_ || (holding_ >= 0 && shard != holding_));
}

bool Shards::must_defer() {
    return holding_ >= 0 || draining_;
}

bool Shards::draining() {
    return draining_;
}

void Shards::set_draining(bool on) {
    draining_ = on;
}

Shards::Shards(std::size_t count) {
    for (std::size_t i = 0; i < (count < 1 ? 1 : count); ++i) {
        shards_.push_back(std::make_unique<Shard>());
    }
}

int Shards::current() const {
    // An index past the count, such as 5 with 4 shards, gives -1.
    return index_ >= 0 && static_cast<std::size_t>(index_) < shards_.size() ? index_ : -1;
}

void Shards::enter(int index) {
    index_ = index;
}

void Shards::lock() {
    for (auto& s : shards_) s->lock.lock();
}

void Shards::unlock() {
    for (auto it = shards_.rbegin(); it != shards_.rend(); ++it) (*it)->lock.unlock();
}

void Shards::lock_one(int shard) {
    shards_[static_cast<std::size_t>(shard)]->lock.lock();
    holding_ = shard;
}

void Shards::unlock_one(int shard) {
    holding_ = -1;
    shards_[static_cast<std::size_t>(shard)]->lock.unlock();
}

void Shards::post(int shard, Work work) {
    Shard& s = *shards_[static_cast<std::size_t>(shard)];
    bool wake = false;
    {
        const std::lock_guard lock(s.inbox_mutex);
        s.inbox.push_back(std::move(work));
        // One wake covers everything posted until take() clears the flag: three posts to an idle
        // inbox wake its thread once.
        wake = !s.woken && wake_;
        s.woken = s.woken || wake;
    }
    // Called after inbox_mutex is released, so the callback may itself use the inbox.
    if (wake) wake_(shard);
}

std::vector<Shards::Work> Shards::take(int shard) {
    Shard& s = *shards_[static_cast<std::size_t>(shard)];
    std::vector<Work> out;
    const std::lock_guard lock(s.inbox_mutex);
    out.swap(s.inbox);
    s.woken = false;
    return out;
}

void Shards::defer(Work work) {
    const std::lock_guard lock(deferred_mutex_);
    deferred_.push_back(std::move(work));
    deferred_count_.store(deferred_.size());
}

std::vector<Shards::Work> Shards::take_deferred() {
    std::vector<Work> out;
    const std::lock_guard lock(deferred_mutex_);
    out.swap(deferred_);
    deferred_count_.store(0);
    return out;
}

}  // namespace pig::server
