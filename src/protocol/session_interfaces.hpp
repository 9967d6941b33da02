// What the protocol reaches outside itself, as the operations it calls. The real classes come
// with the session controller, the match screen, the identity store, the global screen state
// and the options; tests and pig-cli implement these directly.
//
// None of these objects is owned by the protocol: it refers to the live ones, which their
// owners register (Collegamenti) and must unregister before they go.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rules/contract.hpp"

namespace pig::protocol {

// The match screen controller (GiocatoreMain): the participant contract plus the operations the
// online match commands call one by one.
class IGiocatoreMain : public Pig::IGiocatorePig, public Pig::IGiocatorePigMulti {
  public:
    virtual void valore_rotolo_dado1(std::uint8_t valore_dado, std::uint8_t turno) = 0;
    virtual void punti_giocatore_finale(const std::string& nome, std::uint8_t turno,
                                        std::uint8_t punti, bool abbandonata,
                                        std::uint8_t posizione) = 0;
    virtual void giocatore_f(const std::string& nome, std::uint8_t turno) = 0;
    virtual void tuo_turno_di_gioco(std::uint8_t turno) = 0;
    virtual void risultato1(Stato_Vittoria v) = 0;
};

// The live session controller (ParametriComunicazioneBase): the group-1 messages' receiver.
// connessione_in_corso() may be called on the connect thread; it only raises a flag.
class IParametriComunicazioneBase {
  public:
    virtual ~IParametriComunicazioneBase() = default;

    virtual bool multiplayer() const = 0;
    virtual bool sceltaBase() const = 0;
    // It is the online match screen's: a lost session has taken its match along.
    virtual bool sulla_partita() const { return false; }
    virtual void connessione_in_corso() = 0;
    virtual void connessione_effettuata() = 0;
    virtual void set_cartello_connessione_in_corso_attivo(bool attivo) = 0;

    virtual void numeroConnessioniAttive(std::int32_t v) = 0;
    virtual void numeroGiocatoriScatto(std::int32_t v) = 0;
    virtual void GiocareConOk(std::uint64_t id, bool stato) = 0;
    virtual void InvitoNonValido(std::uint64_t id, const std::string& dato) = 0;
    virtual void InvitoValido(std::uint64_t id, const std::string& dato) = 0;
    virtual void LiberoAmico(std::uint64_t id) = 0;
    virtual void ListaAmico(std::uint64_t id, const std::string& nome, bool online,
                            std::uint8_t stato, bool libero) = 0;
    virtual void LoginAmico(std::uint64_t id) = 0;
    virtual void LogoutAmico(std::uint64_t id) = 0;
    virtual void login_ok(bool v) = 0;
    virtual void PutIdPinAuthAuthLink(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                                      std::uint64_t link_auth) = 0;
    virtual void PutNome(const std::string& nome) = 0;
    virtual void OccupatoAmico(std::uint64_t id) = 0;
    virtual void sign_up_required() = 0;
    virtual void VuoiGiocareCon(std::uint64_t id, const std::string& dato,
                                const std::string& connessione) = 0;
    virtual void NomeGiaScelto() = 0;
    virtual void inizia_partita_richiesta() = 0;
    virtual void end_partita() = 0;
    virtual void giocatore_abbandona(const std::string& avv) = 0;
    virtual void codice_invito_ok(const std::string& v) = 0;
    virtual void msg(const std::string& msg_testo) = 0;
    virtual void apri_scelta_partita() = 0;
    // The guest sign-up: opens the user-name window and returns at once. Not pure (yet): the
    // server tests' stand-in controller has no name window.
    virtual void login_guest() {}
};

// The Pig game's session controller (ParametriComunicazione): adds its match screen.
class IParametriComunicazione : public IParametriComunicazioneBase {
  public:
    // The match screen controller configured on it; null when there is none.
    virtual IGiocatoreMain* giocatore() = 0;
};

// The identity store (DatiOnline), class-wide in the game.
class IDatiOnline {
  public:
    virtual ~IDatiOnline() = default;
    virtual void set_nome_utente(const std::string& nome) = 0;
    virtual void salva() = 0;
    virtual void riconnettiti() = 0;  // sign in again on a new session
    virtual void logout() = 0;
};

// The live global-state object's navigation (VariabiliGlobaliBase).
class INavigazione {
  public:
    virtual ~INavigazione() = default;
    virtual void vaiAPrima() = 0;
    virtual void multi() = 0;
};

// The live options object (OpzioniBase): the player's language name.
class IOpzioni {
  public:
    virtual ~IOpzioni() = default;
    virtual std::string lingua() const = 0;
};

// The live objects the protocol reaches (the game's class-wide `questoBase`, `questo`, ...).
// Atomic because the connect thread reads the session controller.
struct Collegamenti {
    std::atomic<IParametriComunicazioneBase*> questoBase{nullptr};
    std::atomic<IParametriComunicazione*> questo{nullptr};
    std::atomic<IDatiOnline*> dati_online{nullptr};
    std::atomic<INavigazione*> navigazione{nullptr};
    std::atomic<IOpzioni*> opzioni{nullptr};
};

// A live object that the handling of a message needs is absent: the handling stops there.
class OggettoAssente : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

template <class T>
T& richiedi(T* p, const char* what) {
    if (!p) throw OggettoAssente(what);
    return *p;
}

}  // namespace pig::protocol
