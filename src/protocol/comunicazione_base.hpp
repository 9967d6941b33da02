// ComunicazioneBase: the protocol between the persistent connection and the game. It turns
// every request of the catalogue into a numbered data message and hands the server's group-1
// messages to the live session controller (AnalizzaBase). Requests never wait and never fail at
// the caller: they are queued, also while the connection is down.
#pragma once

#include "net/connection.hpp"
#include "protocol/catalogue.hpp"
#include "protocol/session_interfaces.hpp"

namespace pig::protocol {

class ComunicazioneBase : public TieniConnessione::Connessione {
  public:
    ComunicazioneBase(std::string indirizzo, std::int32_t porta,
                      net::ConnectionSettings settings = {}, Orologio orologio = {});

    void DatoRicevuto(const Bytes& cmd, const Parametri& token) override;
    void connessione_in_corso() override;
    void connssione_effettuata() override;
    // The connection's own behaviour on a lost session: on the multiplayer screen, go to the
    // first screen. (It lives here because the connection layer does not know the screens.)
    void reseted() override;
    std::string GetExtId() override { return {}; }
    // The server has told the player's user name.
    virtual void nomeUtente(const std::string& str) = 0;

    // Requests: each sends its schema of the catalogue (richiesta::) with its values.
    void logout();
    void vuoi_giocare_con(std::uint64_t id, const std::string& dato);
    void add_channel_id(std::uint64_t id, const std::string& token);
    void cambia_stato(std::uint64_t id, std::uint8_t stato);
    void eliminaNickAuto();
    void entra_in_scatto();
    void esce_da_scatto();
    void gioco_numero(std::uint64_t giocoNumero);
    void invita(const std::string& nome);
    void abbandona_invita();
    void lingua(const std::string& l);
    void linking_by_link(std::uint64_t id, std::uint64_t auth_link);
    void linking_by_name(const std::string& nome);
    void login_ext(const std::string& id_ext);
    void login_id_pin(std::uint64_t id, std::int32_t pin);
    void login_guest(const std::string& nome);
    void signUp(const std::string& nome);
    void giocare_con(std::uint64_t id, const std::string& dato, bool ok,
                     const std::string& connessione);
    void remove_channel_id(std::uint64_t id, const std::string& token);
    // 1,48: the session controller leaves a begun match (it has no operation of its own).
    void lascia_partita_iniziata();

    // A request of the catalogue with its values, as the operations above send theirs (so a
    // schema's own rule, such as login_guest's empty name, holds here too).
    template <class M, class... A>
    void invia(const A&... values) {
        if constexpr (requires { M::da_inviare(values...); }) {
            if (!M::da_inviare(values...)) return;
        }
        Invia(M::comando, M::scrivi(values...));
    }

    // Composite requests: every sign-in begins with the language and the game number.
    void login_comune();
    void StartGuest(const std::string& nome);

    // The group-1 dispatch; acts only on two-byte commands. Throws where the handling stops.
    void AnalizzaBase(const Bytes& cmd, const Parametri& parametri);
    static std::span<const Instradamento<ComunicazioneBase>> tabella_gruppo1();

    bool scattoAutomatico = false;
    Collegamenti collegamenti;

  protected:
    void riconnettiti_identita() override;
    void logout_identita() override;
    void abbassa_cartello_connessione() override;

    IParametriComunicazioneBase& questoBase() const;
};

}  // namespace pig::protocol
