// The per-scene global-state object: the one place through which any screen reaches the global
// action list (`elencoGlobale`) and the interruption registry (`interrompi`). The live object is
// class-wide (`questoBase`, `questo`) and replaced when the next scene's object is created.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/game_object.hpp"
#include "screen_actions/animazione.hpp"
#include "screen_actions/interrompi.hpp"

// How the player is signed in.
enum class loggato_con : std::int32_t { none = 0, nativo = 1, facebook = 2, ospite = 3 };

class VariabiliGlobaliBase : public pig::engine::Behaviour {
  public:
    static inline pig::engine::Handle<VariabiliGlobaliBase> questoBase;
    static inline loggato_con loggato = loggato_con::none;
    static inline std::string idLogin;
    static inline std::int32_t tipo_login = 0;

    // The global action list, configured on the scene's object.
    pig::engine::Handle<ElencoAnimazioni> elencoGlobale;

    void fb_login_start() {}

    // Appends an action of kind T to the live global list, attached to the live global-state
    // object's own object. Fails when no scene holds a global-state object.
    template <class T>
    static T& accoda(std::optional<float> secondi_di_attesa = std::nullopt) {
        VariabiliGlobaliBase* g = questoBase.get();
        if (!g) throw std::logic_error("no global-state object in this scene");
        ElencoAnimazioni* lista = g->elencoGlobale.get();
        if (!lista) throw std::logic_error("the global-state object has no action list");
        return lista->crea_animazione<T>(g->game_object(), secondi_di_attesa);
    }

    // Clean class-wide state (tests, a new run).
    static void reset();

  protected:
    void awake() override { crea(); }
    // The creation step.
    virtual void crea() { questoBase = this; }
};

class VariabiliGlobali : public VariabiliGlobaliBase {
  public:
    static inline pig::engine::Handle<VariabiliGlobali> questo;

    std::unique_ptr<InterrompiAzioni> interrompi;
    pig::engine::Handle<pig::engine::Behaviour> con_condividi;

    void condividi() {}

    static void reset();

  protected:
    void crea() override;
};
