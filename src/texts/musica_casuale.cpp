/*
 * Plays a randomly picked numbered track and keeps the on/off choice in the settings. awake reads
 * the stored choice and musicaChange flips it; both apply it through riproduciSuono, and
 * musicaChange then saves it.
 */
#include "texts/musica_casuale.hpp"

#include <exception>
#include <memory>

#include "engine/resources.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"

// One generator for all instances, seeded at the first call.
std::mt19937& MusicaCasuale::generatore() {
    static std::mt19937 g{std::random_device{}()};
    return g;
}

void MusicaCasuale::awake() {
    try {
        musicaSuona = intToBool(pig::engine::settings().get_int(parametroMusica, 0));
        riproduciSuono();
    } catch (const std::exception& e) {
        pig::log::log_error("music: {}", e.what());
    }
}

void MusicaCasuale::riproduciSuono() {
    auto* source = sorgenteAudio.get();
    if (musicaSuona) {
        // A range configured upside down plays its first track rather than drawing from nothing.
        const std::int32_t hi = musicaMax < musicaMin ? musicaMin : musicaMax;
        // Both ends are included and the low end must not exceed the high one: 3 and 1 become
        // 3..3.
        std::uniform_int_distribution<std::int32_t> pick(musicaMin, hi);
        ultima_traccia_ = pick(generatore());
        const std::string path = musicaBase + std::to_string(ultima_traccia_);
        auto clip = pig::engine::Resources::load_clip(path);
        if (!clip) pig::log::log_error("music: no track {}", path);
        if (source) {
            // A missing track clears the clip, so the previous one is not replayed.
            source->clip = clip ? std::make_shared<const pig::engine::AudioClip>(*clip) : nullptr;
            source->play();
            source->set_enabled(true);
        }
        // The picture follows the switch even when there is no source.
        if (auto* i = img.get()) i->sprite = musicaOn;
    } else {
        if (auto* i = img.get()) i->sprite = musicaOff;
        if (source) {
            // Switching the source off must also silence it.
            source->stop();
            source->set_enabled(false);
        }
    }
}

void MusicaCasuale::musicaChange() {
    musicaSuona = !musicaSuona;
    riproduciSuono();
    auto& store = pig::engine::settings();
    store.set_int(parametroMusica, boolToInt(musicaSuona));
    store.save();
}
