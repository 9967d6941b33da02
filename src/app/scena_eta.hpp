// The age screen in the start flow and the sharing screen.
//
//   AvvioConEta   the start scene's: in its first frame goes on to the first screen when an age
//                 is stored (read into EtaEAdv::age), else to the age screen, asked once
#pragma once

#include "engine/game_object.hpp"

namespace pig::app {

// The age screen's scene index (after those of account/scene.hpp).
inline constexpr int kScenaEta = 9;

class AvvioConEta : public engine::Behaviour {
  protected:
    void start() override;
};

}  // namespace pig::app
