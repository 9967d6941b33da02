/*
 * Hands the whole reset on to ListaAmici and keeps nothing itself.
 */
#include "friends/class_state.hpp"

#include "friends/lista_amici.hpp"

namespace pig::friends {

void reset_class_state() {
    ListaAmici::reset();
}

}  // namespace pig::friends
