// The difficulty of the offline computer opponent: the player's choice on the options screen,
// kept in the settings store under a key of its own, and the opponent it makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ai/ai_pig_base.hpp"
#include "engine/game_object.hpp"

namespace Pig {

// The stored value is the enumerator's number.
enum class Difficolta : std::int32_t {
    normale = 0,  // AiPigNew
    esperto = 1,  // Expert, the optimal policy
};

inline constexpr std::string_view chiave_difficolta = "difficolta";

// The stored choice; normale when nothing (or no known value) is stored, or when the store
// cannot be read (logged).
Difficolta difficolta_salvata();
// Stores the choice; a store that fails is logged and the choice is not kept.
void salva_difficolta(Difficolta d);

// The opponent named `nome` for the difficulty, deciding in routines on `monoB`.
std::unique_ptr<AiPigBase> crea_avversario(Difficolta d, std::string nome,
                                           pig::engine::Handle<pig::engine::Behaviour> monoB);

}  // namespace Pig
