// The game's sounds and background music, synthesized from fixed seeds, and a 16-bit PCM
// mono WAV writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace make_media {

struct Sound {
    int rate = 44100;
    std::vector<float> samples;  // mono, within [-1, 1]
};

// One of lancia (a roll), tiene (a hold), perde (a turn lost), vince (the result),
// clackson (a horn, when a score is overtaken), din (a notice: your turn).
Sound effect(const std::string& name);
inline const char* const kEffects[] = {"clackson", "din", "lancia", "perde", "tiene", "vince"};

// Tracks 4..7: a loop of chords with a bass and a melody, in its own key and tempo.
Sound music(int track);
inline constexpr int kFirstTrack = 4, kLastTrack = 7;

bool save_wav(const std::filesystem::path& file, const Sound& sound);

}  // namespace make_media
