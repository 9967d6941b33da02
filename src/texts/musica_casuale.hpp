// Background music: plays a track drawn at random from musicaBase + musicaMin..musicaMax
// ("Musica/4" .. "Musica/7") on a configured sound source, and remembers in the settings store
// (key parametroMusica, 1 or 0) whether music is on. musicaChange() is the music button.
//
// Use: obj.add<MusicaCasuale>(source, button_image, "Musica/on", "Musica/off"); the source and
// image are owned by the screen. Class-wide: the random generator (seed it in tests).
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "engine/audio.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

class MusicaCasuale : public pig::engine::Behaviour {
  public:
    MusicaCasuale() = default;
    MusicaCasuale(pig::engine::Handle<pig::engine::AudioSource> sorgente,
                  pig::engine::Handle<pig::engine::Image> img, std::string musicaOn,
                  std::string musicaOff)
        : sorgenteAudio(sorgente),
          img(img),
          musicaOn(std::move(musicaOn)),
          musicaOff(std::move(musicaOff)) {}

    pig::engine::Handle<pig::engine::AudioSource> sorgenteAudio;
    std::int32_t musicaMin = 4;
    std::int32_t musicaMax = 7;
    std::string musicaBase = "Musica/";
    std::string parametroMusica = "Musica";
    pig::engine::Handle<pig::engine::Image> img;
    std::string musicaOn;
    std::string musicaOff;
    bool musicaSuona = false;

    // Plays a new track when music is on, else stops; shows the matching button picture.
    void riproduciSuono();
    // The music button: inverts the flag, plays or stops, stores the flag at once.
    void musicaChange();
    // The track number last drawn (0 before any).
    std::int32_t ultima_traccia() const { return ultima_traccia_; }

    static bool intToBool(std::int32_t v) { return v != 0; }
    static std::int32_t boolToInt(bool v) { return v ? 1 : 0; }

    static std::mt19937& generatore();
    static void seed(std::uint32_t s) { generatore().seed(s); }

  protected:
    void awake() override;

  private:
    std::int32_t ultima_traccia_ = 0;
};
