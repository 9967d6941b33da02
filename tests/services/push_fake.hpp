// A push service whose operations complete when the test says so, and whose messages are raised
// at the next poll() (as the desktop service does on the main thread).
#pragma once

#include <string>
#include <vector>

#include "services/push_service.hpp"

namespace services_test {

class FakePush : public pig::services::PushService {
  public:
    std::vector<Completamento> checks, subscriptions, tokens;
    std::vector<std::string> topics;
    std::vector<pig::services::MessaggioPush> inbox;

    void check_dependencies(Completamento f) override { checks.push_back(std::move(f)); }
    void subscribe(const std::string& t, Completamento f) override {
        topics.push_back(t);
        subscriptions.push_back(std::move(f));
    }
    void get_token(Completamento f) override { tokens.push_back(std::move(f)); }
    void poll() override {
        auto now = std::move(inbox);
        inbox.clear();
        for (const auto& m : now) message_received.raise(m);
    }

    static pig::services::PushTask ok(std::string result = {}) {
        pig::services::PushTask t;
        t.risultato = std::move(result);
        return t;
    }
    static pig::services::PushTask with(pig::services::PushTask::Stato s,
                                        std::vector<std::string> errors = {}) {
        pig::services::PushTask t;
        t.stato = s;
        t.errori = std::move(errors);
        return t;
    }
};

}  // namespace services_test
