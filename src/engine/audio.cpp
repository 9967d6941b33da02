/*
 * Derives playback state from the unscaled clock: play() stores a start time that time() and
 * is_playing() measure from, and the engine is notified of starts and stops.
 */
#include "engine/audio.hpp"

#include "engine/engine.hpp"

namespace pig::engine {

void AudioSource::awake() {
    if (play_on_awake) play();
}

void AudioSource::play() {
    playing_ = true;
    started_at_ = engine().clock().unscaled_time();
    engine().notify_sound(*this, SoundEvent::play);
}

void AudioSource::stop() {
    if (!playing_) return;
    playing_ = false;
    engine().notify_sound(*this, SoundEvent::stop);
}

float AudioSource::time() const {
    return playing_ ? static_cast<float>(engine().clock().unscaled_time() - started_at_) : 0.f;
}

// A 2 s clip started at 10 stops counting as playing at 12, though playing_ stays set until
// stop().
bool AudioSource::is_playing() const {
    if (!playing_) return false;
    if (loop) return true;
    const float len = clip ? clip->length : 0.f;
    return engine().clock().unscaled_time() - started_at_ < len;
}

}  // namespace pig::engine
