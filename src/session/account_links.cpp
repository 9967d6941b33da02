/*
 * Points a protocol object at the relays and options held in the shared session state.
 */
#include "session/account_links.hpp"

#include "session/relays.hpp"

namespace pig::session {

Identita& identita() {
    throw protocol::OggettoAssente("no identity store");
}

Navigazione& navigazione() {
    throw protocol::OggettoAssente("no scene navigation");
}

// Only addresses are handed over, so the shared state has to outlive `c`.
void collega_protocollo(protocol::Comunicazione& c) {
    auto& s = condiviso();
    c.collegamenti.questoBase = &s.questoBase;
    c.collegamenti.questo = &s.questo;
    c.collegamenti.opzioni = &s.opzioni;
    c.set_giocatore(&s.giocatore);
    c.set_parametriComunicazione(&s.questo);
}

}  // namespace pig::session
