#include "session/uscita.hpp"

#include <thread>

#include "log/log.hpp"
#include "session/parametri_comunicazione.hpp"

namespace pig::session {

void chiudi_all_uscita(std::chrono::milliseconds attesa) {
    auto& c = ParametriComunicazioneBase::comunicazione;
    if (!c) return;
    // Leaving for good: no screen to switch to, and no new attempt after the close.
    c->collegamenti.navigazione = nullptr;
    c->ferma();
    const auto handler = c->tcpHandlerConnessione();
    try {
        c->ChiudiConnessione(false);
    } catch (const std::exception& e) {
        log::log_error("closing the server session: {}", e.what());
    }
    // The closing frame is written and the socket closed inside ChiudiConnessione; the wait only
    // bounds a close that has not finished.
    const auto fine = std::chrono::steady_clock::now() + attesa;
    while (handler && handler->GetConnected() && std::chrono::steady_clock::now() < fine)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    protocol::Comunicazione::attuale = nullptr;
    c.reset();
}

void reset_class_state() {
    auto& s = condiviso();
    protocol::Comunicazione::attuale = nullptr;
    s.comunicazione.reset();
    ParametriComunicazioneBase::questoBase.reset();
    ParametriComunicazione::questo.reset();
    ParametriComunicazioneBase::s_numeroGiocatoriScatto = "0";
    ParametriComunicazioneBase::s_numeroConnessioniAttive = "0";
    ParametriComunicazioneBase::fermo_fino_a = 0;
    s.giocatore.imposta(nullptr);
    s.cartello.occupa(nullptr);
    TieniConnessione::Connessione::reset_class_state();
}

}  // namespace pig::session
