#include "net/numbering.hpp"

namespace TieniConnessione {

NumeroMessaggio& NumeroMessaggio::Incrementa(bool& resettato) {
    numero = numero + 1;
    resettato = numero > max;
    if (resettato) numero = numero - max;
    return *this;
}

}  // namespace TieniConnessione
