/*
 * Formats one ranking row, which get_punti logs at info level.
 */
#include "rules/contract.hpp"

#include <fmt/format.h>

namespace Pig {

std::string Punti_Giocatore::ToString() const {
    return fmt::format("{}\u00b0{} {}pt", posizione, nome, punti);
}

}  // namespace Pig
