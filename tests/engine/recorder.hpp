// A behaviour that records its lifecycle calls into a shared list, to check their order.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/game_object.hpp"

namespace pig::engine::testing {

using Calls = std::vector<std::string>;

class Recorder : public Behaviour {
  public:
    Recorder(Calls& calls, std::string tag) : calls_(&calls), tag_(std::move(tag)) {}
    std::function<void()> on_start;
    std::function<void()> on_update;

  protected:
    void awake() override { note("awake"); }
    void on_enable() override { note("enable"); }
    void start() override {
        note("start");
        if (on_start) on_start();
    }
    void update() override {
        note("update");
        if (on_update) on_update();
    }
    void on_disable() override { note("disable"); }
    void on_destroy() override { note("destroy"); }

  private:
    void note(const char* what) { calls_->push_back(tag_ + ":" + what); }
    Calls* calls_;
    std::string tag_;
};

constexpr float kFrame = 1.0f / 64;  // exact in binary, so sums of frames are exact

}  // namespace pig::engine::testing
