// Comunicazione: the concrete protocol object, one for the whole program. It is the command
// handle (IGiocatorePigCmd) of an online match: roll and hold go straight to the server as 2,2
// and 2,1. It decodes the server's group-2 messages into calls of the match screen controller,
// so an online match is shown exactly as an offline one.
#pragma once

#include "protocol/comunicazione_base.hpp"

namespace pig::protocol {

class Comunicazione : public ComunicazioneBase, public Pig::IGiocatorePigCmd {
  public:
    using ComunicazioneBase::ComunicazioneBase;
    ~Comunicazione() override;

    void connessione_in_corso() override;
    void connssione_effettuata() override;
    void reseted() override;
    std::string GetExtId() override { return {}; }
    void Loop() override {}
    // Group 1 to AnalizzaBase, group 2 to the table below; whatever fails there ends the handling
    // of that message silently.
    void analizza(const Bytes& cmd, const Parametri& parametri) override;
    void nomeUtente(const std::string& str) override;
    void roll() override;
    void hold() override;

    static std::span<const Instradamento<Comunicazione>> tabella_gruppo2();

    // The program's one protocol object, which the first online screen creates and owns; null
    // before that. The friends rows, the identity store and the navigation send through it.
    static inline std::atomic<Comunicazione*> attuale{nullptr};

    // Set by the Pig session controller each time its screen starts; not owned.
    void set_giocatore(IGiocatoreMain* g) { giocatore_ = g; }
    IGiocatoreMain* giocatore() const { return giocatore_.load(); }
    void set_parametriComunicazione(IParametriComunicazione* p) { parametriComunicazione_ = p; }
    IParametriComunicazione* parametriComunicazione() const {
        return parametriComunicazione_.load();
    }

  private:
    std::atomic<IGiocatoreMain*> giocatore_{nullptr};
    std::atomic<IParametriComunicazione*> parametriComunicazione_{nullptr};
};

}  // namespace pig::protocol
