/*
 * Runs posted jobs one at a time on a single thread. run() takes the oldest job under the mutex
 * but calls it with the mutex released, so a job may itself post.
 */
#include "worker.hpp"

namespace pig::server {

Worker::Worker() : thread_([this] { run(); }) {}

Worker::~Worker() {
    close();
    // Needs close() first: without closed_ set, an idle run() would wait forever and so would this
    // join.
    thread_.join();
}

void Worker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void Worker::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs_.clear();
    }
    cv_.notify_one();
}

void Worker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // closed
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace pig::server
