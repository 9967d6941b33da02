// The sliding notice panel: a handle whose colour signals news, a panel that slides open, waits
// and closes by itself (or stays open while `manuale` is set), and the notice sound.
//
// Ownership: the behaviour lives on the panel's screen object; the handle image, the panel's
// object (whose rectangle moves) and the sound source are screen objects it refers to through
// weak handles, configured by the scene. The three class-wide flags outlive every panel and
// carry the news and the open state over to the next screen's panel.
//
// Slides run on real frame time, so a stopped game clock does not freeze them; the wait before
// closing runs on game time. Fields may be configured after the behaviour is added: its
// creation routine first waits for the end of the frame.
#pragma once

#include <cstdint>

#include "engine/audio.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

enum class StatoApertura : std::int32_t {
    None = 0,
    inApertura = 1,
    inChiusura = 2,
    inAttesaChiusura = 3,
    chiuso = 4,
};

class MessaggioAScomparsa : public pig::engine::Behaviour {
  public:
    // The handle's two looks.
    static constexpr pig::engine::Color kColoreNotizia{255, 0, 0, 255};
    static constexpr pig::engine::Color kColoreNormale{255, 255, 255, 255};

    StatoApertura stato = StatoApertura::chiuso;
    bool manuale = false;
    pig::engine::Handle<pig::engine::Image> maniglia;
    float secondiDiApertura = 0.5f;
    float secondiDiChiusura = 0.5f;
    float velocitaDiApertura = 0;
    float velocitaDiChiusura = 0;
    float secondiDiAttesaChiusura = 3;
    float secondiPassati = 0;
    // The panel's object: its rectangle's height is the slide distance, its vertical anchored
    // position is what moves.
    pig::engine::Handle<pig::engine::GameObject> rect;
    pig::engine::Handle<pig::engine::AudioSource> suono;

    static inline bool attivareAApertura = false;
    static inline bool bMessaggioAttivato = false;
    static inline bool bSuonoAttivato = false;

    // automatico: only mark news on the handle (red, sound), nothing moves and no flag changes.
    // Otherwise open the panel when it is closed; in any other state nothing happens.
    void show(bool automatico);
    void chiudi();
    // The handle's tap.
    void onClick();
    void attivaMessaggio(bool s);
    void attivaMessaggio2(bool s);
    void attivaMessaggio3(bool s);

    // The class-wide flags of a fresh run.
    static void reset();

  protected:
    void awake() override;
    void update() override;

  private:
    pig::engine::Routine creazione();
    float altezza() const;
    void dipingi_maniglia(pig::engine::Color c);
    void suona();
};
