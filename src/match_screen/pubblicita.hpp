// What the match screen asks of adverts: the interstitial around a match. The match screen does
// not know the advert mediator; whoever builds the scene installs the way to reach it.
#pragma once

#include <functional>

#include "engine/game_object.hpp"

namespace pig::match_screen {

class Pubblicita {
  public:
    virtual ~Pubblicita() = default;
    // Shows an interstitial when `usa`; in every case asks for the next one. `m` runs the
    // closing routine.
    virtual void showInt(engine::Behaviour& m, bool usa, std::function<void()> action_fine) = 0;

    // The live mediator, or null when the scene has none.
    static inline std::function<Pubblicita*()> live = [] { return nullptr; };
};

}  // namespace pig::match_screen
