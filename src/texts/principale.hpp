// Principale: a screen behaviour that keeps its scene's texts following language changes while
// it lives.
#pragma once

#include <optional>

#include "engine/game_object.hpp"
#include "texts/leggi_testi.hpp"

class Principale : public pig::engine::Behaviour {
  public:
    LeggiTesti::cambiaTesti cambiaTesti_void;

  protected:
    void awake() override;
    void on_destroy() override;

  private:
    std::optional<LeggiTesti::Subscription> subscription_;
};
