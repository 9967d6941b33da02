/*
 * Passes a search field's text to a callback, and shows an object while the connection is down.
 */
#include "friends/comportamenti.hpp"

#include "log/log.hpp"
#include "protocol/comunicazione.hpp"

void CercaAmico::OnClick() {
    if (!onGetNome) return;
    const auto* campo = nome.get();
    if (!campo) {
        pig::log::log_error("friend search: no input field");
        return;
    }
    onGetNome(campo->text);
}

bool VisualizzaSeConnesso::connessione_su() {
    if (!TieniConnessione::Connessione::pronto_a_inviare.load()) return false;
    const auto* c = pig::protocol::Comunicazione::attuale.load();
    // A connection without a number yet counts as down.
    return c && !c->str_numero_connessione().empty();
}

void VisualizzaSeConnesso::update() {
    const bool su = connessione_su();
    // The flag is true while the connection is down, so set_active is called only when the state
    // changes, not at each update.
    if (server_gia_online) {
        if (su) {
            server_gia_online = false;
            if (auto* o = oggettoDaVisualizzare.get()) o->set_active(false);
        }
    } else if (!su) {
        server_gia_online = true;
        if (auto* o = oggettoDaVisualizzare.get()) o->set_active(true);
    }
}
