#include "net/errors.hpp"

#include "engine/log.hpp"

namespace GestioneServer::Connessioni {

ConnessioneFallitaEccezzione::ConnessioneFallitaEccezzione(const std::string& why)
    : std::runtime_error(why) {
    pig::engine::log_error("ConnessioneFallitaEccezzione");
}

}  // namespace GestioneServer::Connessioni
