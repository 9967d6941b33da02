// One lock per io thread, and work posted to its owner. A session belongs to the thread of the
// connection it last came in on (its shard), whose lock guards it; a match belongs to the shard
// of its first seat. Rolls, holds and acknowledgements take their own shard's lock only: a
// command for a match owned elsewhere is posted to the match's owner, and the events of a match
// are posted to each seat's shard, in match order; so are the periodic player counts, each shard
// sending its own sessions theirs; so is the traffic of a match across nodes, which the shard
// that owns it handles. Everything else (sign-in, rooms, friends, timers) takes every lock in
// index order, which excludes all of them, and first runs whatever was posted and has not run
// yet, so that nothing it sends overtakes it, then what work under one lock deferred to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pig::server {

class Shards {
  public:
    using Work = std::function<void()>;

    explicit Shards(std::size_t count);

    std::size_t size() const { return shards_.size(); }
    // The shard whose io thread this is; none (-1) on any other thread, or past `size`.
    int current() const;
    // Called once by each io thread with its index.
    static void enter(int index);

    // Every lock, in index order (BasicLockable, for std::unique_lock).
    void lock();
    void unlock();
    // One shard's lock alone.
    void lock_one(int shard);
    void unlock_one(int shard);
    // The shard whose lock alone this thread holds now; -1 when it holds none or every one.
    static int holding();
    // Whether a session of `shard` is sent to through that shard from here: under another
    // shard's lock only that shard's sessions are ours to send to, and while posted work is
    // being caught up with, what it sends queues behind what is queued already.
    static bool must_post(int shard);
    // Whether work that needs every lock waits for the next such work (defer): here only one
    // shard's lock is held, or posted work is being caught up with, whose sends come first.
    static bool must_defer();

    // Work for a shard's owner: it runs later on that shard's thread under its lock, in the
    // order posted, unless work under every lock runs it first (take).
    void post(int shard, Work work);
    std::vector<Work> take(int shard);
    // How a shard's thread is told that work waits for it. Without one, the work waits for the
    // next work under every lock.
    void set_wake(std::function<void(int)> wake) { wake_ = std::move(wake); }
    bool wakes() const { return static_cast<bool>(wake_); }

    // Work left by work under one shard's lock for the next work under every lock, which runs it
    // after what was posted (a match that ended there is finished so, once its last events are
    // out). Any thread.
    void defer(Work work);
    std::vector<Work> take_deferred();
    bool deferred_waiting() const { return deferred_count_.load() != 0; }

    // Set while work under every lock runs what was posted: what that posts in turn queues
    // behind what is already queued for the same shard.
    static bool draining();
    static void set_draining(bool on);

  private:
    struct Shard {
        std::mutex lock;
        std::mutex inbox_mutex;
        std::vector<Work> inbox;
        bool woken = false;  // a wake is on its way for what the inbox holds
    };
    std::vector<std::unique_ptr<Shard>> shards_;
    std::function<void(int)> wake_;
    std::mutex deferred_mutex_;
    std::vector<Work> deferred_;
    std::atomic<std::size_t> deferred_count_{0};
    // The thread-local state lives in shards.cpp alone: reached through inline code in other
    // files, GCC's null-pointer check misreads its address.
    static thread_local int index_;
    static thread_local int holding_;
    static thread_local bool draining_;
};

}  // namespace pig::server
