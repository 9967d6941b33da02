/*
 * Reads frames for the persistent connection and, when the socket is not connected, asks the
 * owning Connessione for an early check through the static pointer.
 */
#include "net/handler_connection.hpp"

#include "log/log.hpp"
#include "net/connection.hpp"

namespace TieniConnessione {

std::atomic<Connessione*> TCPHandlerConnessione::connessione{nullptr};

TCPHandlerConnessione::~TCPHandlerConnessione() {
    // A replaced handler is not closed by the connection; its socket closes with it here.
    if (stream_) stream_->close();
}

// The check is requested for false as well as true; with no owner registered only the flag
// changes.
void TCPHandlerConnessione::setDisconnesso(bool b) {
    if (auto* c = connessione.load()) c->controlla_al_prossimo_passo();
    disconnesso.store(b);
}

std::optional<Frame> TCPHandlerConnessione::ControllaMessaggiTcpComuneA() {
    if (GetConnected()) {
        try {
            return ReadFrame();
        } catch (const std::exception& e) {
            // A read that throws looks to the caller like no frame.
            pig::log::log_error("ControllaMessaggiTcpComuneA: {}", e.what());
            return std::nullopt;
        }
    }
    setDisconnesso(true);
    return std::nullopt;
}

void TCPHandlerConnessione::DatoArrivato() {
    ultimo_dato_ns_.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace TieniConnessione
