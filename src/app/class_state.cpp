/*
 * Puts the process-wide state of the client's modules back to its starting values by calling their
 * resets in a fixed order.
 */
#include "app/class_state.hpp"

#include "account/class_state.hpp"
#include "account/login_class_state.hpp"
#include "app/comportamenti.hpp"
#include "app/navigazione.hpp"
#include "app/scene.hpp"
#include "engine/device.hpp"
#include "friends/class_state.hpp"
#include "match_screen/giocatore_main.hpp"
#include "match_screen/pubblicita.hpp"
#include "screen_actions/variabili_globali.hpp"
#include "services/class_state.hpp"
#include "session/uscita.hpp"
#include "texts/class_state.hpp"
#include "ui/class_state.hpp"

namespace pig::app {

void reset_class_state() {
    // The protocol object first: its connect threads end before the state they reach goes.
    session::reset_class_state();
    engine::Device::reset();
    VariabiliGlobali::reset();
    texts::reset_class_state();
    GiocatoreMain::reset();
    // The hook gets a function that answers null instead of being emptied, so calling it stays
    // valid.
    match_screen::Pubblicita::live = [] { return nullptr; };
    services::reset_class_state();
    ui::reset_class_state();
    friends::reset_class_state();
    account::reset_login_class_state();
    account::reset_class_state();
    Navigation::reset();
    // Otherwise a settings problem met by the previous run would still be announced on the next
    // run's resource line.
    AvvisoRisorse::impostazioni = engine::SettingsTrouble::none;
    reset_scene_state();
}

}  // namespace pig::app
