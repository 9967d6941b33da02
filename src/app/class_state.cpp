#include "app/class_state.hpp"

#include "app/navigazione.hpp"
#include "engine/device.hpp"
#include "match_screen/giocatore_main.hpp"
#include "match_screen/pubblicita.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "services/class_state.hpp"
#include "texts/class_state.hpp"

namespace pig::app {

void reset_class_state() {
    engine::Device::reset();
    VariabiliGlobali::reset();
    texts::reset_class_state();
    GiocatoreMain::reset();
    match_screen::Pubblicita::live = [] { return nullptr; };
    services::reset_class_state();
    Navigation::reset();
}

}  // namespace pig::app
