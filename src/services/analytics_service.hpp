// The analytics service the Analitics behaviours report to. The live one is class-wide; until
// one is installed events go nowhere (the desktop one is installed by the frontend).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pig::services {

class AnalyticsService {
  public:
    using Parametri = std::vector<std::pair<std::string, std::string>>;

    virtual ~AnalyticsService() = default;
    virtual void set_collection_enabled(bool on) = 0;
    virtual void set_user_property(const std::string& name, const std::string& value) = 0;
    virtual void set_user_id(const std::string& id) = 0;
    virtual void set_session_timeout(std::chrono::seconds t) = 0;
    virtual void log_event(const std::string& name, const Parametri& parameters) = 0;
    // The service's standard event names and property names.
    virtual std::string login_event_name() const { return "login"; }
    virtual std::string sign_up_method_property() const { return "sign_up_method"; }
    // Checks what the service needs of the platform; `done` runs on the main thread.
    virtual void check_dependencies(std::function<void(bool)> done) { done(true); }

    // The installed service, or null.
    static AnalyticsService* current();
    static void install(std::unique_ptr<AnalyticsService> service);
};

}  // namespace pig::services
