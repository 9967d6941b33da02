// Test doubles of the share sheet and the analytics service: they record what they are asked.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "services/analytics_service.hpp"
#include "services/share_sheet.hpp"

namespace services_test {

// The two arguments of one share() call, copied so that they outlive it.
struct Condivisione {
    std::string testo, link;
};

// Writes to a vector owned by the test, which must outlive the fake and can be read after the fake
// is gone. share() records the call even when `supportato` is false, so an unwanted call on an
// unsupported platform shows up.
class FakeShareSheet : public pig::services::ShareSheet {
  public:
    explicit FakeShareSheet(std::vector<Condivisione>& log, bool supportato = true)
        : log_(log), supportato_(supportato) {}
    bool supported() const override { return supportato_; }
    void share(const std::string& testo, const std::string& link) override {
        log_.push_back({testo, link});
    }

  private:
    std::vector<Condivisione>& log_;
    bool supportato_;
};

// Every call as one line: "event name k=v k=v", "user_id x", "property k=v", "enabled 1",
// "timeout 1800", "check".
class RecordingAnalytics : public pig::services::AnalyticsService {
  public:
    explicit RecordingAnalytics(std::vector<std::string>& log) : log_(log) {}
    void set_collection_enabled(bool on) override {
        // to_string promotes the bool to int, so the line ends in 1 or 0, not in true or false.
        log_.push_back("enabled " + std::to_string(on));
    }
    void set_user_property(const std::string& k, const std::string& v) override {
        log_.push_back("property " + k + "=" + v);
    }
    void set_user_id(const std::string& id) override { log_.push_back("user_id " + id); }
    void set_session_timeout(std::chrono::seconds t) override {
        log_.push_back("timeout " + std::to_string(t.count()));
    }
    void log_event(const std::string& name, const Parametri& p) override {
        std::string l = "event " + name;
        // Parameters appear in the iteration order of Parametri; with none, the line is just
        // "event name".
        for (const auto& [k, v] : p) l += " " + k + "=" + v;
        log_.push_back(l);
    }
    void check_dependencies(std::function<void(bool)> done) override {
        // Recorded before the callback runs, so whatever `done` logs comes after "check". The
        // answer is always true and arrives before this method returns.
        log_.push_back("check");
        done(true);
    }

  private:
    std::vector<std::string>& log_;
};

}  // namespace services_test
