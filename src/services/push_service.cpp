/*
 * Holds the one installed push service and the queue that carries work to the main thread.
 */
#include "services/push_service.hpp"

namespace pig::services {

namespace {

// Until a real service is installed nothing completes: registration simply never goes on.
class NessunServizio : public PushService {
  public:
    void check_dependencies(Completamento) override {}
    void subscribe(const std::string&, Completamento) override {}
    void get_token(Completamento) override {}
};

// Made on first use and never null, so push_service() can always dereference it.
std::unique_ptr<PushService>& installato() {
    static std::unique_ptr<PushService> s = std::make_unique<NessunServizio>();
    return s;
}

}  // namespace

PushService& push_service() {
    return *installato();
}

// Destroys the previous service, so references to it end here; null brings back the silent one.
void install_push_service(std::unique_ptr<PushService> s) {
    installato() = s ? std::move(s) : std::make_unique<NessunServizio>();
}

void MainThreadQueue::post(std::function<void()> f) {
    std::lock_guard lock(m_);
    todo_.push_back(std::move(f));
}

void MainThreadQueue::run() {
    std::vector<std::function<void()>> now;
    {
        std::lock_guard lock(m_);
        // Work posted by a running function waits for the next run(), and posting it does not
        // deadlock.
        now.swap(todo_);
    }
    for (auto& f : now) f();
}

void MainThreadQueue::clear() {
    std::lock_guard lock(m_);
    todo_.clear();
}

}  // namespace pig::services
