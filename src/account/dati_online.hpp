// DatiOnline: who the player is on the game server and how the player chose to play (with a
// server account, as a guest, offline). Everything is class-wide, so every screen reads the same
// identity; the store's screen object only restores it when created and then signs in by itself
// once the connection is ready.
//
// Map: class-wide fields (declaration order matters to nobody but readers), configured fields,
// queries, changes of identity, sign-in towards the server, the restore on creation.
//
// Requests go through the program's one protocol object (Comunicazione::attuale); the flags
// `multiplayer`, `sceltaBase` and `login_guest` are those of the live session controller that
// the protocol object reaches (collegamenti.questoBase). Either absent: the flags read false and
// direct sends and the guest sign-up are logged and skipped.
//
// Main thread only, except subscribing to and unsubscribing from the two events.
#pragma once

#include <cstdint>
#include <string>

#include "account/atomic_event.hpp"
#include "engine/game_object.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"

class OpzioniBase;

namespace pig::protocol {
class Comunicazione;
class IParametriComunicazioneBase;
}  // namespace pig::protocol

class DatiOnline : public pig::engine::Behaviour {
  public:
    using Evento = pig::account::AtomicEvent<std::uint64_t>;

    // The PIN until the server assigns one.
    static constexpr std::int32_t pin_iniziale = 314159;

    // Class-wide state.
    // The live store object. Held as a Behaviour handle because the class-wide `id` hides the
    // object id that Handle<DatiOnline> would ask for; vivo() gives it with its own type.
    static inline pig::engine::Handle<pig::engine::Behaviour> questo;
    static inline std::int32_t giocoLoggato = 0;
    static inline std::string nome_utente;
    static inline std::int32_t giocoGuest = 0;
    static inline std::int32_t settato = 0;
    static inline std::uint64_t id = 0;
    static inline Evento onLogin;
    static inline Evento onLogout;
    static inline std::int32_t pin = pin_iniziale;
    static inline std::int32_t auth = 0;
    static inline std::uint64_t link_auth = 0;

    DatiOnline() = default;
    DatiOnline(pig::engine::Handle<OpzioniBase> opzioni, bool non_prima)
        : opzioniBase(opzioni), nonPrima(non_prima) {}

    // Configured on the screen object.
    pig::engine::Handle<OpzioniBase> opzioniBase;  // its options are loaded on creation
    bool nonPrima = false;                         // restore only, no automatic sign-in

    static DatiOnline* vivo() { return static_cast<DatiOnline*>(questo.get()); }

    // Queries.
    static std::uint64_t getId() { return id; }
    static std::int32_t getPin() { return pin; }
    static std::int32_t getAuth() { return auth; }
    static std::uint64_t getLinkAuth() { return link_auth; }
    static std::int32_t getLoggato() { return giocoLoggato; }
    static bool loggato() { return giocoLoggato == 1; }
    static bool loggatoEGuest() { return giocoGuest == 1 || giocoLoggato == 1; }

    // Changes of identity; each ends by saving.
    static void Login(std::uint64_t nuovo_id);
    static void LoginGuest();
    static void GiocoOnline(std::uint64_t nuovo_id, std::int32_t nuovo_pin, std::int32_t nuovo_auth,
                            std::uint64_t nuovo_link_auth);
    static void Logout();
    // Forgets the whole identity but the user name and goes to the sign-in scene.
    static void logout();
    static void GiocoOffline();
    static void GiocoSingolo();
    static void GiocoLoggatoGuest();
    static void loginOk(bool ok);
    // Writes the eight keys to the settings store.
    static void salva();

    // Sign in again on a new session: account id and PIN, or the guest name, or nothing.
    static void riconnettiti();

    // Points the user-name labels at nome_utente.
    static void installa_lettore_nome();

    // Initial class-wide state, events back to their do-nothing handler (tests, a new run).
    static void reset_class_state();

    // Settings keys, in the order they are written and read.
    static constexpr const char* chiave_settato = "settato";
    static constexpr const char* chiave_giocoLoggato = "giocoLoggato";
    static constexpr const char* chiave_id = "id";
    static constexpr const char* chiave_pin = "pin";
    static constexpr const char* chiave_auth = "auth";
    static constexpr const char* chiave_link_auth = "link_auth";
    static constexpr const char* chiave_nome_utente = "nome_utente";
    static constexpr const char* chiave_giocoGuest = "giocoGuest";

  protected:
    // The restore routine: runs to its end in the creation frame.
    void awake() override;

  private:
    // Reads the keys in order; stops at the first that cannot be converted (false, logged).
    static bool leggi_identita();
    pig::engine::Routine loginDopoConnessione();
    // The sign-in requests by the flags as they are now.
    static void invia_login(pig::protocol::Comunicazione& c);
    static pig::protocol::IParametriComunicazioneBase* sessione();
    // The live session controller is on the multiplayer or the base screen.
    static bool multiplayer_o_sceltaBase();
    static void log_giocoLoggato();
};
