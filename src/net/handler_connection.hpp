// TCPHandlerConnessione: the stream handler of the persistent connection. Its broken mark makes
// the owning connection run a connection check at its next step.
#pragma once

#include <optional>

#include "net/tcp_handler.hpp"

namespace TieniConnessione {

class Connessione;

class TCPHandlerConnessione : public Server::TCPHandler {
  public:
    TCPHandlerConnessione() = default;
    ~TCPHandlerConnessione() override;

    // The connection that owns the current handler (not owned; there is only one connection).
    static std::atomic<Connessione*> connessione;

    void setDisconnesso(bool b) override;
    bool getDisconnesso() const { return disconnesso.load(); }
    // A frame when the socket is connected and one could be read; none after any failure.
    std::optional<Frame> ControllaMessaggiTcpComuneA();
    void DatoArrivato() override;

  private:
    std::atomic<bool> disconnesso{false};
    std::atomic<std::int64_t> ultimo_dato_ns_{0};  // written, read by nothing
};

}  // namespace TieniConnessione
