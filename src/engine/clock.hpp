// Frame clock: scaled (game) and unscaled (real) frame time and their running totals.
#pragma once

#include <cstdint>

namespace pig::engine {

class Clock {
  public:
    float delta_time() const { return delta_; }
    float unscaled_delta_time() const { return unscaled_delta_; }
    double time() const { return time_; }
    double unscaled_time() const { return unscaled_time_; }
    float time_scale() const { return scale_; }
    void set_time_scale(float s) { scale_ = s < 0 ? 0 : s; }
    std::uint64_t frame_count() const { return frames_; }

    void advance(float unscaled_delta) {
        if (unscaled_delta < 0) unscaled_delta = 0;
        unscaled_delta_ = unscaled_delta;
        delta_ = unscaled_delta * scale_;
        time_ += delta_;
        unscaled_time_ += unscaled_delta_;
        ++frames_;
    }
    // `frames` calls of advance(unscaled_delta): the same sums, one frame at a time, with the
    // totals held in registers rather than stored back after each frame.
    void advance(float unscaled_delta, std::uint64_t frames) {
        if (frames == 0) return;
        if (unscaled_delta < 0) unscaled_delta = 0;
        unscaled_delta_ = unscaled_delta;
        delta_ = unscaled_delta * scale_;
        double t = time_, u = unscaled_time_;
        for (std::uint64_t i = 0; i < frames; ++i) {
            t += delta_;
            u += unscaled_delta_;
        }
        time_ = t;
        unscaled_time_ = u;
        frames_ += frames;
    }
    // The scaled frame time advance(unscaled_delta) would give.
    float delta_for(float unscaled_delta) const {
        return (unscaled_delta < 0 ? 0.0f : unscaled_delta) * scale_;
    }

  private:
    float delta_ = 0;
    float unscaled_delta_ = 0;
    double time_ = 0;
    double unscaled_time_ = 0;
    float scale_ = 1;
    std::uint64_t frames_ = 0;
};

}  // namespace pig::engine
