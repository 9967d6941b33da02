// One thread that runs posted jobs in order: the sign-in work that may wait on the network (an
// identity provider's keys), so that no connection thread waits for it. Joined by its owner's
// destructor; jobs posted after close() are dropped.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pig::server {

class Worker {
  public:
    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void post(std::function<void()> job);
    // Takes no more jobs and drops the ones not started; the running one finishes.
    void close();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace pig::server
