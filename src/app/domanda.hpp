// Asking before the player loses something (leaving a match, quitting the game): the scene's
// confirmation window ("Conferma", the one the online screens have too), Yes does it, No or the
// back key closes the window and nothing happens.
//
// The question comes up in the next frame whatever the global action list is doing (it may be
// waiting for a tap or playing a roll): it goes on a list of its own, a root object "Domanda"
// made on the first question of the scene.
#pragma once

#include <functional>

#include "engine/engine.hpp"
#include "texts/righe.hpp"

namespace pig::app {

// The confirmation window with its behaviour and buttons, for a scene without the online
// windows (which bring their own).
void finestra_domanda(engine::Engine& e);

// Shows the scene's confirmation window with the line `domanda`; Yes runs `si`. A question
// already shown stays as it is. In a scene with no confirmation window `si` runs at once.
// `ferma_il_gioco`: game time stands still while the question is shown (an offline match, where
// nobody else waits), and runs again at either answer.
void chiedi(texts::TextLine domanda, std::function<void()> si, bool ferma_il_gioco = false);

// The confirmation window is shown: it closes as if No was pressed, and the answer is true.
bool annulla_domanda();

}  // namespace pig::app
