// Message numbering and the records that travel with the persistent connection.
// Numbers run 0, 1, ..., 1,000,000, 1, 2, ...: 0 occurs only at the start of a session.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/frame.hpp"

namespace TieniConnessione {

class NumeroMessaggio {
  public:
    static constexpr std::uint32_t kMax = 1'000'000;

    // Adds one; past max it wraps to 1 and sets resettato.
    NumeroMessaggio& Incrementa(bool& resettato);
    std::uint32_t toUInt() const { return numero; }
    std::string ToString() const { return std::to_string(numero); }
    std::uint32_t GetMax() const { return max; }

    std::uint32_t numero = 0;
    std::uint32_t max = kMax;
};

// What a receiver writes back for one data message, in order: an acknowledgement of its number
// when that is a multiple of 5 (0 included), then one of max when the counter wrapped.
struct Conferme {
    std::uint32_t numeri[2] = {0, 0};
    std::size_t quante = 0;
    const std::uint32_t* begin() const { return numeri; }
    const std::uint32_t* end() const { return numeri + quante; }
};

// The receiving rule of both peers: message m is taken only when it is the number expected,
// which then advances; any other number gives none and must be dropped without a reply.
std::optional<Conferme> ricevi(NumeroMessaggio& atteso, std::uint32_t m);

// One entry of the resend list: the frame as sent and its message number.
struct NumeroDato {
    Frame dato;
    std::uint32_t numero = 0;
};

// The argument of a connect thread.
struct DataConnessione {
    std::function<void(bool)> connessioneEffettuata;
};

}  // namespace TieniConnessione
