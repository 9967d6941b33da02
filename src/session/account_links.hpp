// The controller's view of the identity store and of the scene navigation: the operations it
// calls, and the linking of the protocol object to the relays and to the account layer's
// adapters.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/comunicazione.hpp"

namespace pig::session {

class Identita {
  public:
    virtual ~Identita() = default;
    virtual void set_nome_utente(const std::string& nome) = 0;
    virtual void salva() = 0;
    virtual void logout() = 0;
    virtual void GiocoOnline(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                             std::uint64_t link_auth) = 0;
    virtual void LoginGuest() = 0;
    virtual bool loggatoEGuest() const = 0;
};

class Navigazione {
  public:
    virtual ~Navigazione() = default;
    virtual void vaiAPrima() = 0;
    virtual void multi() = 0;
    virtual void vaiAPartita() = 0;
    virtual void vaiASceltaBase() = 0;  // scene 1
    // The global sign-out.
    virtual void logout() = 0;
};

Identita& identita();
Navigazione& navigazione();

// Links the protocol object to the relays, the options and the account layer.
void collega_protocollo(protocol::Comunicazione& c);

}  // namespace pig::session
