/*
 * Ties moments in a panel's life to session calls. Each hook runs its call inside `prova`, which
 * logs a standard exception under the behaviour's name. Hooks that need the controller look it up
 * through `vivo` when the event comes, and its throw for a missing one ends in that same log.
 */
#include "session/comportamenti.hpp"

#include <exception>
#include <functional>

#include "account/navigazione.hpp"
#include "log/log.hpp"
#include "session/parametri_comunicazione_base.hpp"

namespace {

void prova(const char* chi, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        pig::log::log_error("{}: {}", chi, e.what());
    }
}

ParametriComunicazioneBase& vivo() {
    ParametriComunicazioneBase* p = ParametriComunicazioneBase::questoBase.get();
    if (!p) throw pig::protocol::OggettoAssente("no live session controller");
    return *p;
}

}  // namespace

void EntraInPrincipale::start() {
    prova("EntraInPrincipale", [] { vivo().AnnullaTutto(tipo_partita::Principale); });
}

void EntraInTorneo::on_enable() {
    prova("EntraInTorneo", [] { vivo().AnnullaTutto(tipo_partita::Torneo); });
}

void EntraInInvito::on_enable() {
    prova("EntraInInvito", [] { vivo().AnnullaTutto(tipo_partita::Invito); });
}

void ScattoComando::start() {
    prova("ScattoComando", [] {
        ParametriComunicazioneBase& p = vivo();
        // The main view is hidden first, so it stays hidden even if entering the room throws.
        if (auto* o = p.principale.get()) o->set_active(false);
        p.entra_in_scatto();
    });
}

void EsceDaScatto::esce_da_scatto() {
    // Uses the class-wide accessor instead of `vivo`, so it needs no live controller when the
    // panel is destroyed.
    prova("EsceDaScatto", [] { ParametriComunicazioneBase::protocollo().esce_da_scatto(); });
}

void EsceDaScatto::on_destroy() {
    esce_da_scatto();
}

void VaiASceltaBase::start() {
    prova("VaiASceltaBase", [] { pig::account::Navigazione::vai(pig::account::scena::accesso); });
}
