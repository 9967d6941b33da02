// The objects a program without screens gives the protocol (pig-cli, tests): a match screen, a
// session controller, an identity store and a navigation whose every operation does nothing,
// and options with a fixed language. Tests derive their mocks from them. `attach` registers any
// such set on a protocol object; its owner keeps the objects alive until `detach` (or until the
// protocol object is gone).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/comunicazione.hpp"

namespace pig::protocol {

class HeadlessMatchScreen : public IGiocatoreMain {
  public:
    void valore_dado(std::uint8_t, std::uint8_t) override {}
    void valore_mano(std::uint8_t, std::uint8_t) override {}
    void valore_totale(std::uint8_t, std::uint8_t) override {}
    void valore_azione(Pig::Azione, std::uint8_t) override {}
    void valore_rotolo_dado(const std::vector<std::uint8_t>&, std::uint8_t) override {}
    void risultato(Stato_Vittoria, const Pig::Classifica&) override {}
    void rimosso(Pig::motivo_rimozione, const std::string&, std::uint8_t) override {}
    void turno(std::uint8_t, bool) override {}
    void inizia_partita(Pig::IGiocatorePigCmd*, Pig::PartitaPig*) override {}
    void fine_partita() override {}
    void lista_giocatori(const Pig::Classifica&, std::uint8_t) override {}
    void supero() override {}
    void setta_nome_utente(const std::string&) override {}
    void valore_rotolo_dado1(std::uint8_t, std::uint8_t) override {}
    void punti_giocatore_finale(const std::string&, std::uint8_t, std::uint8_t, bool,
                                std::uint8_t) override {}
    void giocatore_f(const std::string&, std::uint8_t) override {}
    void tuo_turno_di_gioco(std::uint8_t) override {}
    void risultato1(Stato_Vittoria) override {}
};

// Neither on the multiplayer screen nor on the base one; its match screen is the one given.
class HeadlessSession : public IParametriComunicazione {
  public:
    explicit HeadlessSession(IGiocatoreMain* giocatore = nullptr) : giocatore_(giocatore) {}
    bool multiplayer() const override { return false; }
    bool sceltaBase() const override { return false; }
    void connessione_in_corso() override {}
    void connessione_effettuata() override {}
    void set_cartello_connessione_in_corso_attivo(bool) override {}
    void numeroConnessioniAttive(std::int32_t) override {}
    void numeroGiocatoriScatto(std::int32_t) override {}
    void GiocareConOk(std::uint64_t, bool) override {}
    void InvitoNonValido(std::uint64_t, const std::string&) override {}
    void InvitoValido(std::uint64_t, const std::string&) override {}
    void LiberoAmico(std::uint64_t) override {}
    void ListaAmico(std::uint64_t, const std::string&, bool, std::uint8_t, bool) override {}
    void LoginAmico(std::uint64_t) override {}
    void LogoutAmico(std::uint64_t) override {}
    void login_ok(bool) override {}
    void PutIdPinAuthAuthLink(std::uint64_t, std::int32_t, std::int32_t, std::uint64_t) override {}
    void PutNome(const std::string&) override {}
    void OccupatoAmico(std::uint64_t) override {}
    void sign_up_required() override {}
    void VuoiGiocareCon(std::uint64_t, const std::string&, const std::string&) override {}
    void NomeGiaScelto() override {}
    void inizia_partita_richiesta() override {}
    void end_partita() override {}
    void giocatore_abbandona(const std::string&) override {}
    void codice_invito_ok(const std::string&) override {}
    void msg(const std::string&) override {}
    void apri_scelta_partita() override {}
    void login_guest() override {}
    IGiocatoreMain* giocatore() override { return giocatore_; }

  private:
    IGiocatoreMain* giocatore_;
};

// Nothing is stored: the user types the sign-in.
class HeadlessIdentity : public IDatiOnline {
  public:
    void set_nome_utente(const std::string&) override {}
    void salva() override {}
    void riconnettiti() override {}
    void logout() override {}
};

class HeadlessNavigation : public INavigazione {
  public:
    void vaiAPrima() override {}
    void multi() override {}
};

class FixedLanguage : public IOpzioni {
  public:
    explicit FixedLanguage(std::string lingua) : lingua_(std::move(lingua)) {}
    std::string lingua() const override { return lingua_; }

  private:
    std::string lingua_;
};

// The objects one protocol object reaches: its session controller (both the base one and the
// game's), match screen, identity store, navigation and options.
struct Attached {
    IParametriComunicazione* session = nullptr;
    IGiocatoreMain* screen = nullptr;
    IDatiOnline* identity = nullptr;
    INavigazione* navigation = nullptr;
    IOpzioni* options = nullptr;
};

inline void attach(Comunicazione& c, const Attached& a) {
    c.collegamenti.questoBase = a.session;
    c.collegamenti.questo = a.session;
    c.collegamenti.dati_online = a.identity;
    c.collegamenti.navigazione = a.navigation;
    c.collegamenti.opzioni = a.options;
    c.set_giocatore(a.screen);
    c.set_parametriComunicazione(a.session);
}

inline void detach(Comunicazione& c) {
    attach(c, Attached{});
}

// One of each, for a program that has none of its own.
struct Headless {
    explicit Headless(std::string lingua) : options(std::move(lingua)) {}
    Attached parts() { return {&session, &screen, &identity, &navigation, &options}; }

    HeadlessMatchScreen screen;
    HeadlessSession session{&screen};
    HeadlessIdentity identity;
    HeadlessNavigation navigation;
    FixedLanguage options;
};

}  // namespace pig::protocol
