/*
 * Steps a message counter and decides which acknowledgements a received number earns.
 */
#include "net/numbering.hpp"

namespace TieniConnessione {

NumeroMessaggio& NumeroMessaggio::Incrementa(bool& resettato) {
    numero = numero + 1;
    resettato = numero > max;
    if (resettato) numero = numero - max;
    return *this;
}

std::optional<Conferme> ricevi(NumeroMessaggio& atteso, std::uint32_t m) {
    if (m != atteso.numero) return std::nullopt;
    Conferme c;
    if (m % 5 == 0) c.numeri[c.quante++] = m;
    bool wrapped = false;
    atteso.Incrementa(wrapped);
    // With 1,000,000 expected and received, c holds 1,000,000 twice: as a multiple of 5 and for
    // the wrap.
    if (wrapped) c.numeri[c.quante++] = atteso.GetMax();
    return c;
}

}  // namespace TieniConnessione
