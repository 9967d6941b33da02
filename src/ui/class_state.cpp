#include "ui/class_state.hpp"

#include "ui/messaggio_a_scomparsa.hpp"

namespace pig::ui {

void reset_class_state() {
    MessaggioAScomparsa::reset();
}

}  // namespace pig::ui
