// What the protocol object reaches of this library: the session controller registers these in
// its Collegamenti (dati_online, navigazione). They hold no state; the one instance of each is
// class-wide and lives for the process.
#pragma once

#include <string>

#include "protocol/session_interfaces.hpp"

namespace pig::account {

// The identity store (DatiOnline), as the protocol and the connection call it.
class ProtocolIdentity : public protocol::IDatiOnline {
  public:
    void set_nome_utente(const std::string& nome) override;
    void salva() override;
    void riconnettiti() override;
    void logout() override;

    static ProtocolIdentity& instance();
};

// The navigation (Navigazione), as the protocol calls it after a reset of the connection.
class ProtocolNavigation : public protocol::INavigazione {
  public:
    void vaiAPrima() override;
    void multi() override;

    static ProtocolNavigation& instance();
};

}  // namespace pig::account
