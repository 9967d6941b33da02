// Small behaviours placed on the panels of the multiplayer screen; each calls the live session
// controller (or the protocol) at one point of its object's life. A failure (no live
// controller, no protocol object yet) is logged: the panel goes on.
#pragma once

#include "engine/game_object.hpp"

// Created: the main view cancels every other kind of match.
class EntraInPrincipale : public pig::engine::Behaviour {
  protected:
    void start() override;
};

// Enabled: the tournament view.
class EntraInTorneo : public pig::engine::Behaviour {
  protected:
    void on_enable() override;
};

// Enabled: the private invitation view.
class EntraInInvito : public pig::engine::Behaviour {
  protected:
    void on_enable() override;
};

// Created: into a Scatto room.
class ScattoComando : public pig::engine::Behaviour {
  protected:
    void start() override;
};

// Destroyed, or its control pressed: out of the Scatto room.
class EsceDaScatto : public pig::engine::Behaviour {
  public:
    void esce_da_scatto();

  protected:
    void on_destroy() override;
};

class EsceDaInvito : public pig::engine::Behaviour {};
class EsceDaTorneo : public pig::engine::Behaviour {};

// Created: back to the base screen (scene 1).
class VaiASceltaBase : public pig::engine::Behaviour {
  protected:
    void start() override;
};
