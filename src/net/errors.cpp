/*
 * Builds the layer's exception and logs a fixed line, leaving the reason to what().
 */
#include "net/errors.hpp"

#include "log/log.hpp"

namespace GestioneServer::Connessioni {

ConnessioneFallitaEccezzione::ConnessioneFallitaEccezzione(const std::string& why)
    : std::runtime_error(why) {
    pig::log::log_error("ConnessioneFallitaEccezzione");
}

}  // namespace GestioneServer::Connessioni
