// Real sound for a frontend: plays the engine's sound sources through SDL_mixer. Music
// ("Musica/...") goes through the one music stream, other clips onto mixing channels; each
// source owns what it started, so its stop() silences only that. Clips are WAV files beside
// the resource path (Resources::locate_file), loaded once and kept.
//
// Without an audio device the mixer logs it once and stays silent; a clip that is missing or
// unreadable is logged once and plays nothing. Nothing here throws into the engine's frame.
// A source's mute, volume and loop are read when it starts. Main thread only.
// Owns: the SDL audio subsystem and the mixer device while it lives, the loaded clips.
#pragma once

#include <memory>
#include <string_view>

#include "engine/audio.hpp"
#include "engine/engine.hpp"

namespace pig::sound {

class Mixer {
  public:
    static constexpr int kChannels = 16;

    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Whether an audio device is open.
    bool available() const;

    // For Engine::set_sound_sink; the mixer must outlive the engine's use of it.
    engine::SoundSink sink();

    // Starts the source's clip (again, from the start), unless it is muted; its volume scales it.
    void play(const engine::AudioSource& source);
    // Stops what the source started, if it still plays.
    void stop(const engine::AudioSource& source);
    // A short sound of the frontend's own (the bell on the player's turn), owned by no source:
    // played once on a free channel at full volume. Music clips are refused.
    void play_clip(std::string_view clip);

    // The mixing channel playing the source's clip, or -1; whether the music is the source's.
    int channel_of(const engine::AudioSource& source) const;
    bool owns_music(const engine::AudioSource& source) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pig::sound
