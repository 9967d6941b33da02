// One lock per io thread. A session belongs to the thread of the connection it last came in on
// (its shard), and that shard's lock guards it. Match traffic (rolls, holds, acknowledgements)
// takes only the locks of the shards its session and the match's seats belong to, so matches on
// different threads run side by side; everything else (sign-in, rooms, friends, timers, counts)
// takes every lock in index order, which excludes all of them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace pig::server {

class Shards {
  public:
    explicit Shards(std::size_t count);

    std::size_t size() const { return locks_.size(); }
    // The shard whose io thread this is; none (-1) on any other thread, or past `size`.
    int current() const;
    // Called once by each io thread with its index.
    static void enter(int index);

    // Every lock, in index order (BasicLockable, for std::unique_lock).
    void lock();
    void unlock();

    // Some locks: `shards` sorted and without repeats.
    void lock(const std::vector<int>& shards);
    void unlock(const std::vector<int>& shards);

    // Whether this thread holds only some locks now: work that needs all of them waits.
    static bool partial() { return partial_; }

  private:
    std::vector<std::unique_ptr<std::mutex>> locks_;
    static thread_local int index_;
    static thread_local bool partial_;
};

}  // namespace pig::server
