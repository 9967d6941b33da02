// Sound sources playing clips of a known length, so waiting for the end of a sound works
// headless. A frontend may play them for real through the engine's sound sink.
#pragma once

#include <memory>
#include <string>

#include "engine/game_object.hpp"

namespace pig::engine {

struct AudioClip {
    std::string name;  // resource path, "Suoni/dado"
    float length = 0;  // seconds
};

class AudioSource : public Behaviour {
  public:
    std::shared_ptr<const AudioClip> clip;
    bool loop = false;
    bool mute = false;
    float volume = 1;
    bool play_on_awake = false;

    void play();
    void stop();
    // Playing and not yet past the clip's length (real time: sounds ignore the time scale).
    bool is_playing() const;
    // Seconds since it started playing.
    float time() const;

  protected:
    void awake() override;
    // A source that goes silences what it played (a screen's music ends with the screen).
    void on_destroy() override { stop(); }

  private:
    bool playing_ = false;
    double started_at_ = 0;
};

}  // namespace pig::engine
