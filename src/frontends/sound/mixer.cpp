/*
 * Plays sound sources through SDL_mixer and remembers which source started what. A play event from
 * the sink reaches play(), which first stops the source, then sends the clip to the single music
 * stream or to a mixing channel according to its folder. Clips are loaded on first use into maps
 * that keep failures too, so a bad clip costs one lookup afterwards. Ownership lives in State as
 * object ids per channel and for the music; stop() and the queries compare a source's id with
 * them. When no device could be opened, the playing calls return at once.
 */
#include "frontends/sound/mixer.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/resources.hpp"
#include "log/log.hpp"

namespace pig::sound {

using engine::AudioSource;
using engine::ObjectId;

namespace {

struct FreeChunk {
    void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};
struct FreeMusic {
    void operator()(Mix_Music* m) const { Mix_FreeMusic(m); }
};

// A name shorter than the prefix is simply not music: substr stops at the end of the view, so
// "Mus" compares unequal. The match is case-sensitive.
bool is_music(std::string_view clip) {
    return clip.substr(0, 7) == "Musica/";
}

// Clamps first, so a source volume outside 0 to 1 cannot leave the mixer's range, then rounds to
// the nearest step. With MIX_MAX_VOLUME at 128, 0.7 gives 89.6 + 0.5 = 90.1, so 90.
int mixer_volume(float volume) {
    return static_cast<int>(std::clamp(volume, 0.f, 1.f) * MIX_MAX_VOLUME + 0.5f);
}

}  // namespace

struct Mixer::State {
    bool open = false;
    // A null entry is a clip that failed once: it stays silent without asking the disk again.
    std::map<std::string, std::unique_ptr<Mix_Chunk, FreeChunk>, std::less<>> chunks;
    std::map<std::string, std::unique_ptr<Mix_Music, FreeMusic>, std::less<>> tracks;
    // Keys already logged: the clip name for a failed load, the name with "#play" for a failed
    // start, so one does not hide the other.
    std::set<std::string, std::less<>> reported;
    // A default ObjectId means no owner. An entry is not cleared when its clip ends by itself, so
    // an owner here does not prove that the channel still sounds.
    std::array<ObjectId, kChannels> channel_owner{};
    ObjectId music_owner{};

    void report_once(const std::string& key, const std::string& line) {
        if (reported.insert(key).second) log::log_error("sound: {}", line);
    }

    // The WAV file behind a clip, or null (reported once) when there is none.
    std::optional<std::string> file_of(const std::string& clip) {
        auto file = engine::Resources::locate_file(clip, ".wav");
        if (!file) {
            report_once(clip, clip + " has no WAV file; it stays silent");
            return std::nullopt;
        }
        return file->string();
    }

    // The entry is stored even when loading failed, which is what makes the failure stick. Nothing
    // is erased before the mixer is destroyed, so the returned pointer stays valid while channels
    // play it.
    Mix_Chunk* chunk(const std::string& clip) {
        if (auto it = chunks.find(clip); it != chunks.end()) return it->second.get();
        std::unique_ptr<Mix_Chunk, FreeChunk> loaded;
        if (auto file = file_of(clip)) {
            loaded.reset(Mix_LoadWAV(file->c_str()));
            if (!loaded) report_once(clip, clip + " is unreadable: " + Mix_GetError());
        }
        return chunks.emplace(clip, std::move(loaded)).first->second.get();
    }

    // Plays a clip on a free channel, or else on the one that has played longest, which gives
    // way; the channel, free of any owner, or -1 when nothing plays.
    int play_chunk(const std::string& clip, float volume, bool loop) {
        Mix_Chunk* c = chunk(clip);
        if (!c) return -1;
        int channel = Mix_GroupAvailable(-1);
        if (channel < 0) channel = Mix_GroupOldest(-1);
        // All channels may have been busy at the first call and finished by the second, since
        // mixing runs beside this code; then neither call names a channel and 0 is as good as
        // another.
        if (channel < 0) channel = 0;
        Mix_HaltChannel(channel);
        // The old owner is forgotten before the new clip starts; otherwise its later stop() would
        // cut off a sound that is not its own.
        channel_owner[static_cast<std::size_t>(channel)] = {};
        // A channel keeps the volume of its previous clip, so it is set each time, before the
        // first samples are mixed.
        Mix_Volume(channel, mixer_volume(volume));
        // The last argument counts repeats: 0 plays once, -1 loops for ever.
        if (Mix_PlayChannel(channel, c, loop ? -1 : 0) < 0) {
            report_once(clip + "#play", clip + " cannot play: " + Mix_GetError());
            return -1;
        }
        return channel;
    }

    Mix_Music* track(const std::string& clip) {
        if (auto it = tracks.find(clip); it != tracks.end()) return it->second.get();
        std::unique_ptr<Mix_Music, FreeMusic> loaded;
        if (auto file = file_of(clip)) {
            loaded.reset(Mix_LoadMUS(file->c_str()));
            if (!loaded) report_once(clip, clip + " is unreadable: " + Mix_GetError());
        }
        return tracks.emplace(clip, std::move(loaded)).first->second.get();
    }
};

// Each failure undoes what was already started and leaves `open` false, which the other methods
// test. The buffer of 1024 sample frames at 44100 Hz adds about 23 ms of delay.
Mixer::Mixer() : state_(std::make_unique<State>()) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::log_error("sound: no audio ({}); the game stays silent", SDL_GetError());
        return;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        log::log_error("sound: no audio device ({}); the game stays silent", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // The channel count must equal the size of channel_owner, which is indexed by the channel
    // numbers SDL_mixer returns.
    Mix_AllocateChannels(kChannels);
    state_->open = true;
}

Mixer::~Mixer() {
    if (!state_->open) return;
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    // Clips are freed while the device is still open and after playback has halted; left to
    // State's own destructor, they would be freed after Mix_CloseAudio.
    state_->chunks.clear();
    state_->tracks.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Mixer::available() const {
    return state_->open;
}

engine::SoundSink Mixer::sink() {
    return [this](const AudioSource& source, engine::SoundEvent event) {
        try {
            if (event == engine::SoundEvent::play) {
                play(source);
            } else {
                stop(source);
            }
        } catch (const std::exception& e) {
            log::log_error("sound: {}", e.what());
        }
    };
}

void Mixer::play(const AudioSource& source) {
    State& s = *state_;
    if (!s.open) return;
    // Playing again starts over.
    stop(source);
    // Tested after the stop above, so playing a source that is muted or has lost its clip still
    // silences what it had started.
    if (!source.clip || source.mute) return;
    const std::string& clip = source.clip->name;
    if (is_music(clip)) {
        Mix_Music* music = s.track(clip);
        if (!music) return;
        Mix_VolumeMusic(mixer_volume(source.volume));
        // For music, 1 is once and -1 for ever.
        if (Mix_PlayMusic(music, source.loop ? -1 : 1) != 0) {
            s.report_once(clip + "#play", clip + " cannot play: " + Mix_GetError());
            return;
        }
        // Taking over the stream replaces the previous owner, whose stop() then leaves this music
        // alone.
        s.music_owner = source.id();
        return;
    }
    const int channel = s.play_chunk(clip, source.volume, source.loop);
    if (channel >= 0) s.channel_owner[static_cast<std::size_t>(channel)] = source.id();
}

// The channel stays without an owner, so no source's stop() is meant to end it. With all channels
// busy it takes the oldest one, like any other clip.
void Mixer::play_clip(std::string_view clip) {
    State& s = *state_;
    if (!s.open || is_music(clip)) return;
    s.play_chunk(std::string(clip), 1, false);
}

void Mixer::stop(const AudioSource& source) {
    State& s = *state_;
    if (!s.open) return;
    const ObjectId id = source.id();
    for (int ch = 0; ch < kChannels; ++ch) {
        if (s.channel_owner[static_cast<std::size_t>(ch)] != id) continue;
        s.channel_owner[static_cast<std::size_t>(ch)] = {};
        Mix_HaltChannel(ch);
    }
    if (s.music_owner == id) {
        s.music_owner = {};
        Mix_HaltMusic();
    }
}

// The owner entry outlives the clip, so Mix_Playing is asked as well; owns_music checks the stream
// for the same reason.
int Mixer::channel_of(const AudioSource& source) const {
    if (!state_->open) return -1;
    for (int ch = 0; ch < kChannels; ++ch)
        if (state_->channel_owner[static_cast<std::size_t>(ch)] == source.id() && Mix_Playing(ch))
            return ch;
    return -1;
}

bool Mixer::owns_music(const AudioSource& source) const {
    return state_->open && state_->music_owner == source.id() && Mix_PlayingMusic();
}

}  // namespace pig::sound
