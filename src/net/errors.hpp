// The error of the connection layer for any malformed or over-long frame or block.
#pragma once

#include <stdexcept>
#include <string>

namespace GestioneServer::Connessioni {

// Creating one writes the log line "ConnessioneFallitaEccezzione"; the text says what was wrong.
class ConnessioneFallitaEccezzione : public std::runtime_error {
  public:
    explicit ConnessioneFallitaEccezzione(const std::string& why = "ConnessioneFallitaEccezzione");
};

}  // namespace GestioneServer::Connessioni

namespace pig::net {
using GestioneServer::Connessioni::ConnessioneFallitaEccezzione;
}
