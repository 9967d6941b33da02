// Shows or hides a screen object by the player's identity mode, once, when created: with
// `soloSeNonGuest` only an account counts, otherwise an account or a guest; `invertito` swaps
// shown and hidden. A later change of identity does not update it.
#pragma once

#include "engine/game_object.hpp"
#include "engine/object.hpp"

class VisualizzaSeLoggato : public pig::engine::Behaviour {
  public:
    // Configured.
    bool invertito = false;
    bool soloSeNonGuest = false;
    pig::engine::Handle<pig::engine::GameObject> oggetto;

  protected:
    void awake() override;
};
