// Sections: helpers (voices, envelopes, finishing), effects, music, WAV.
#include "sounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "canvas.hpp"

namespace make_media {
namespace {

constexpr double kTau = 6.283185307179586;

double midi_hz(double note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Adds a voice: partials (ratio, weight) of `hz`, an attack, an exponential decay and a
// release at the end of `length`, starting at `start` seconds.
struct Partial {
    double ratio, weight;
};
void voice(Sound& s, double start, double length, double hz, double amplitude,
           std::initializer_list<Partial> partials, double attack, double decay,
           double release = 0.02, double bend = 0) {
    const auto first = static_cast<std::size_t>(start * s.rate);
    const auto count = static_cast<std::size_t>(length * s.rate);
    if (s.samples.size() < first + count) s.samples.resize(first + count, 0.f);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / s.rate;
        double env = std::exp(-decay * t);
        if (t < attack) env *= t / attack;
        if (length - t < release) env *= (length - t) / release;
        // `bend` semitones over the length, for sighs and horns.
        const double f = hz * std::pow(2.0, bend * t / length / 12.0);
        phase += kTau * f / s.rate;
        double v = 0;
        for (const auto& p : partials) v += p.weight * std::sin(phase * p.ratio);
        s.samples[first + i] += static_cast<float>(amplitude * env * v);
    }
}

// A struck object: noise through a resonant filter, so each hit rings at its own pitch.
void knock(Sound& s, Random& random, double start, double hz, double amplitude, double ring) {
    const auto first = static_cast<std::size_t>(start * s.rate);
    const auto count = static_cast<std::size_t>(ring * 5 * s.rate);
    if (s.samples.size() < first + count) s.samples.resize(first + count, 0.f);
    const double r = std::exp(-1.0 / (ring * s.rate));
    const double c = 2 * r * std::cos(kTau * hz / s.rate);
    double y1 = 0, y2 = 0;
    const auto burst = static_cast<std::size_t>(0.003 * s.rate);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = i < burst ? (random.uniform() * 2 - 1) * (1.0 - double(i) / burst) : 0.0;
        const double y = x + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        s.samples[first + i] += static_cast<float>(amplitude * y * (1 - r));
    }
}

// Trims or pads to `length` seconds, fades both ends so nothing clicks, and scales the loudest
// sample to `peak` (below full scale: no clipping once written).
void finish(Sound& s, double length, double fade_in, double fade_out, float peak) {
    s.samples.resize(static_cast<std::size_t>(length * s.rate), 0.f);
    const auto n = s.samples.size();
    const auto in = static_cast<std::size_t>(fade_in * s.rate);
    const auto out = static_cast<std::size_t>(fade_out * s.rate);
    for (std::size_t i = 0; i < n; ++i) {
        double k = 1;
        if (i < in) k *= static_cast<double>(i) / in;
        if (n - i <= out) k *= static_cast<double>(n - 1 - i) / out;
        s.samples[i] = static_cast<float>(s.samples[i] * k);
    }
    float loudest = 0;
    for (float v : s.samples) loudest = std::max(loudest, std::abs(v));
    if (loudest > 0)
        for (float& v : s.samples) v *= peak / loudest;
}

const std::initializer_list<Partial> kBell = {{1, 1}, {2.76, 0.3}, {5.4, 0.12}};
const std::initializer_list<Partial> kMarimba = {{1, 1}, {4, 0.2}, {9.2, 0.05}};
const std::initializer_list<Partial> kBrass = {{1, 1},    {2, 0.6},  {3, 0.4},
                                               {4, 0.25}, {5, 0.15}, {6, 0.08}};
const std::initializer_list<Partial> kReed = {{1, 1}, {3, 0.45}, {5, 0.25}, {7, 0.12}, {9, 0.06}};

}  // namespace

Sound effect(const std::string& name) {
    Sound s;
    // A seed of its own for each effect, from its name (FNV-1a).
    std::uint64_t seed = 1469598103934665603ull;
    for (unsigned char ch : name) seed = (seed ^ ch) * 1099511628211ull;
    Random random(seed);
    if (name == "lancia") {
        // The die rattles in the hand and on the table: hits that come further apart and
        // softer, then the last knock as it settles.
        double t = 0.01;
        for (int i = 0; t < 0.46; ++i) {
            knock(s, random, t, random.uniform(1700, 4200), 0.9 * std::exp(-2.2 * t) + 0.15,
                  random.uniform(0.004f, 0.009f));
            t += 0.014 + 0.004 * i * random.uniform(0.5f, 1.5f);
        }
        knock(s, random, 0.5, 260, 1.4, 0.02);
        knock(s, random, 0.5, 2100, 0.5, 0.006);
        finish(s, 0.6, 0.001, 0.03, 0.8f);
    } else if (name == "tiene") {
        // Points put away: two rising wooden notes.
        voice(s, 0.0, 0.2, midi_hz(76), 0.6, kMarimba, 0.004, 14);
        voice(s, 0.11, 0.29, midi_hz(81), 0.7, kMarimba, 0.004, 11);
        finish(s, 0.4, 0.001, 0.04, 0.75f);
    } else if (name == "perde") {
        // A turn lost: a falling, sighing phrase.
        voice(s, 0.00, 0.2, midi_hz(67), 0.4, kBrass, 0.02, 2, 0.03);
        voice(s, 0.19, 0.2, midi_hz(66), 0.4, kBrass, 0.02, 2, 0.03);
        voice(s, 0.38, 0.32, midi_hz(65), 0.45, kBrass, 0.02, 3, 0.08, -1.5);
        finish(s, 0.7, 0.002, 0.06, 0.75f);
    } else if (name == "vince") {
        // The result: an arpeggio up to the octave ringing over its chord.
        const int notes[] = {72, 76, 79, 84};
        for (int i = 0; i < 4; ++i)
            voice(s, 0.11 * i, 1.2 - 0.11 * i, midi_hz(notes[i]), i == 3 ? 0.55 : 0.4, kBell, 0.004,
                  i == 3 ? 2.5 : 5);
        for (int n : {60, 64, 67}) voice(s, 0.33, 0.87, midi_hz(n), 0.18, kMarimba, 0.03, 2.2, 0.2);
        finish(s, 1.2, 0.001, 0.15, 0.8f);
    } else if (name == "clackson") {
        // A horn, twice: two reedy tones a third apart, drooping a little.
        for (double start : {0.0, 0.42}) {
            voice(s, start, 0.34, 370, 0.35, kReed, 0.012, 0.5, 0.03, -0.4);
            voice(s, start, 0.34, 466, 0.3, kReed, 0.012, 0.5, 0.03, -0.4);
        }
        finish(s, 0.8, 0.001, 0.02, 0.6f);
    } else {
        // din: a small bell.
        voice(s, 0, 0.3, midi_hz(88), 0.7, kBell, 0.002, 12);
        finish(s, 0.3, 0.001, 0.03, 0.7f);
    }
    return s;
}

namespace {

struct Track {
    std::uint64_t seed;
    int key;     // MIDI note of the tonic
    bool minor;  // natural minor instead of major
    double bpm;
    int bars;
    int chords[4];  // scale degrees (0-based) of the chords, one a bar, repeated
    bool drums;
};

const Track kTracks[] = {
    {404, 60, false, 100, 16, {0, 4, 5, 3}, false},  // C major, 38.4 s
    {505, 67, false, 120, 16, {0, 5, 1, 4}, true},   // G major, 32 s
    {606, 69, true, 84, 12, {0, 5, 2, 6}, false},    // A minor, 34.3 s
    {707, 65, false, 112, 16, {0, 2, 3, 4}, true},   // F major, 34.3 s
};

int scale_note(const Track& t, int degree) {
    static const int major[] = {0, 2, 4, 5, 7, 9, 11};
    static const int minor[] = {0, 2, 3, 5, 7, 8, 10};
    const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const int step = degree - octave * 7;
    return t.key + 12 * octave + (t.minor ? minor : major)[step];
}

}  // namespace

Sound music(int track) {
    const Track& t = kTracks[track - kFirstTrack];
    Sound s;
    s.rate = 22050;
    Random random(t.seed);
    const double beat = 60.0 / t.bpm, bar = 4 * beat;
    const double length = t.bars * bar;
    s.samples.assign(static_cast<std::size_t>(length * s.rate) + s.rate, 0.f);
    int melody = 7;  // scale degree, an octave above the tonic
    for (int b = 0; b < t.bars; ++b) {
        const double at = b * bar;
        const int root = t.chords[b % 4];
        const bool last = b == t.bars - 1;
        // Pad: the triad, softly swelling, two slightly detuned voices each.
        for (int k = 0; k < 3; ++k) {
            const double hz = midi_hz(scale_note(t, root + 2 * k) - 12);
            for (double detune : {0.9985, 1.0015})
                voice(s, at, bar + 0.25, hz * detune, 0.05, {{1, 1}, {2, 0.25}}, 0.35, 0.25, 0.3);
        }
        // Bass on the first and third beats, a passing note before the next bar.
        const double bass = midi_hz(scale_note(t, root) - 24);
        voice(s, at, beat * 1.8, bass, 0.34, {{1, 1}, {2, 0.35}, {3, 0.15}}, 0.01, 2.5, 0.08);
        voice(s, at + 2 * beat, beat * 1.4, bass, 0.3, {{1, 1}, {2, 0.35}, {3, 0.15}}, 0.01, 2.5,
              0.08);
        if (!last && random.uniform() < 0.5)
            voice(s, at + 3.5 * beat, beat * 0.5,
                  midi_hz(scale_note(t, t.chords[(b + 1) % 4] + 1) - 24), 0.22, {{1, 1}, {2, 0.35}},
                  0.01, 3, 0.05);
        // Melody: eighths and quarters on a random walk that leans to the chord's notes.
        for (int e = 0; e < 8;) {
            const bool strong = e % 4 == 0;
            if (last && e >= 4) break;
            if (!strong && random.uniform() < 0.3) {
                ++e;
                continue;
            }
            int step = random.below(5) - 2;
            melody = std::clamp(melody + step, 3, 12);
            if (strong) {
                // Snap to the nearest chord tone.
                int best = melody, dist = 99;
                for (int c = root - 7; c <= root + 14; ++c) {
                    const int in_chord = ((c - root) % 7 + 7) % 7;
                    if (in_chord % 2 == 0 && in_chord <= 4 && std::abs(c - melody) < dist) {
                        dist = std::abs(c - melody);
                        best = c;
                    }
                }
                melody = std::clamp(best, 3, 12);
            }
            const int span = random.uniform() < 0.35 ? 2 : 1;
            const double start = at + e * beat / 2;
            voice(s, start, span * beat / 2 + 0.3, midi_hz(scale_note(t, melody)), 0.2,
                  {{1, 1}, {2, 0.4}, {3, 0.15}}, 0.008, 3.5, 0.12);
            e += span;
        }
        if (last)  // the phrase closes on the tonic
            voice(s, at + 2 * beat, 2 * beat, midi_hz(scale_note(t, 7)), 0.2,
                  {{1, 1}, {2, 0.4}, {3, 0.15}}, 0.01, 1.5, 0.5);
        if (t.drums) {
            for (int k = 0; k < 4; k += 2)  // soft kick
                voice(s, at + k * beat, 0.18, 90, 0.4, {{1, 1}}, 0.002, 18, 0.02, -14);
            for (int e = 0; e < 8; ++e)  // closed hat
                knock(s, random, at + e * beat / 2, 7000 + 1500 * random.uniform(),
                      e % 2 ? 0.05 : 0.08, 0.0015);
        }
    }
    // Faded at both ends, the loop restarts from and into silence without a click.
    finish(s, length, 0.25, 1.5, 0.7f);
    return s;
}

bool save_wav(const std::filesystem::path& file, const Sound& sound) {
    std::ofstream out(file, std::ios::binary);
    auto u16 = [&](std::uint16_t v) {
        const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        out.write(b, 2);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xFFFF));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    const auto data = static_cast<std::uint32_t>(sound.samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<std::uint32_t>(sound.rate));
    u32(static_cast<std::uint32_t>(sound.rate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data);
    for (float v : sound.samples) {
        const long q = std::lround(std::clamp(v, -1.f, 1.f) * 32767.f);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(q)));
    }
    if (!out) {
        std::fprintf(stderr, "make_media: cannot write %s\n", file.string().c_str());
        return false;
    }
    return true;
}

}  // namespace make_media
