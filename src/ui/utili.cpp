#include "ui/utili.hpp"

#include <stdexcept>

namespace pig::ui {

engine::Routine Utili::aspettaSecondiEsegui(float secondi, Azione azione) {
    co_await engine::wait_seconds(secondi);
    azione();
}

engine::Routine Utili::aspettaFineFrameEsegui(Azione azione) {
    co_await engine::end_of_frame();
    azione();
}

namespace {
engine::Routine conta_frame(std::int32_t frame, Utili::Azione azione) {
    for (std::int32_t i = 0; i != frame; ++i) co_await engine::next_frame();
    azione();
}
}  // namespace

engine::Routine Utili::aspettaFramesEsegui(std::int32_t frame, Azione azione) {
    // Checked here rather than in the routine, whose errors would only surface in a later frame.
    if (frame < 0) throw std::invalid_argument("aspettaFramesEsegui: negative frame count");
    return conta_frame(frame, std::move(azione));
}

}  // namespace pig::ui
