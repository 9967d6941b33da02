/*
 * Calls the three resets one after another; none of them relies on the others' order.
 */
#include "ui/class_state.hpp"

#include "ui/eta_e_adv.hpp"
#include "ui/messaggio_a_scomparsa.hpp"
#include "ui/piattaforma.hpp"

namespace pig::ui {

void reset_class_state() {
    MessaggioAScomparsa::reset();
    EtaEAdv::reset();
    simula_piattaforma(std::nullopt);
}

}  // namespace pig::ui
