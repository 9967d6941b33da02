// The interruption registry: what a finished match still has going on screen registers here,
// once (one-shot entries) or for good (kept entries); running the registry interrupts them all.
// The registry refers to its entries; entries that are behaviours are held through weak handles,
// so an entry whose object is gone or queued for destruction is skipped. A hidden or disabled
// entry is still interrupted.
#pragma once

#include <vector>

#include "engine/audio.hpp"
#include "screen_actions/animazione.hpp"

class Interrompi {
  public:
    virtual ~Interrompi() = default;
    virtual void interrompi() = 0;
};

class InterrompiAzioni : public Animazione {
  public:
    struct Voce {
        Interrompi* entry = nullptr;
        // Set when the entry is a behaviour: the entry is skipped once it is destroyed.
        pig::engine::Handle<pig::engine::Behaviour> behaviour;
        bool is_behaviour = false;
        Interrompi* live() const;
    };

    std::vector<Voce> azioniDaInterrompere;
    std::vector<Voce> azioniDaInterrompereGlobali;

    void aggiungiInterr(Interrompi& interr);
    void aggiungiInterrGlobali(Interrompi& interr);
    // Removes the first occurrence from the one-shot entries only.
    void rimuoviInterr(Interrompi& interr);
    void interrompi();
    void Abilita() override { interrompi(); }

  private:
    static Voce voce(Interrompi& i);
};

// Makes its own object active or inactive at every run.
class InterrompiAbilitaOggetto : public pig::engine::Behaviour, public Interrompi {
  public:
    bool abilita = false;
    void interrompi() override;

  protected:
    void start() override;
};

// Destroys its own object at the first run.
class InterrompiDistruggiOggetto : public pig::engine::Behaviour, public Interrompi {
  public:
    void interrompi() override;

  protected:
    void start() override;
    void on_destroy() override;
};

// Stops the sound of its own object; a non-global one also destroys the object.
class InterrompiSuono : public pig::engine::Behaviour, public Interrompi {
  public:
    pig::engine::Handle<pig::engine::AudioSource> sorgenteAudio;
    bool globale = false;
    void interrompi() override;

  protected:
    void start() override;
    void on_destroy() override;
};
