// Delayed calls: each returns a routine that the caller starts on one of its own behaviours
// (behaviour.start_routine(Utili::aspettaFramesEsegui(3, f))), so that it ends with it.
//
// The match screen's Utili (outcome texts) is a separate class in the global namespace.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/routine.hpp"

namespace pig::ui {

class Utili {
  public:
    using Azione = std::function<void()>;

    // `secondi` of game (scaled) time, then `azione`.
    static engine::Routine aspettaSecondiEsegui(float secondi, Azione azione);
    // The end of the current frame, after it has been drawn, then `azione`.
    static engine::Routine aspettaFineFrameEsegui(Azione azione);
    // `frame` frames pass, then `azione`; 0 calls it as soon as the routine first runs. A
    // negative count fails with std::invalid_argument when called, before any routine exists.
    static engine::Routine aspettaFramesEsegui(std::int32_t frame, Azione azione);
};

}  // namespace pig::ui
