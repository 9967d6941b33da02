// The online session controller: the screen behaviour on every screen that needs the server (the
// sign-in screen, the multiplayer screen, the match screen). The first one that starts creates
// the program's one protocol object; every live one drives it once per frame, shows the
// "connecting" sign and turns the server's group-1 messages into screen changes, sign-in and
// sign-up steps, friends-list updates and invitations.
//
// Ownership: the protocol object is class-wide (`comunicazione`) and outlives every screen. The
// protocol never points at a controller: it is linked to long-lived relays (session/relays.hpp)
// that reach the live controller through weak handles on the main thread, and the connect
// thread's "connecting" flag through a locked slot that a controller empties when it goes. The
// configured fields are handles to the screen's objects, widgets and windows.
//
// Sections: class-wide state; instance fields; configured fields; lifecycle; kinds of match and
// rooms; counts; match; messages; tournaments; sign-in and sign-up; friends; invitations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "friends/lista_amici.hpp"
#include "match_screen/online_session.hpp"
#include "protocol/comunicazione.hpp"
#include "session/oggetto_in_gioco.hpp"
#include "session/relays.hpp"
#include "session/tipo_partita.hpp"
#include "ui/finestre.hpp"
#include "ui/messaggio_a_scomparsa.hpp"

class ParametriComunicazioneBase : public pig::engine::Behaviour,
                                   public pig::protocol::IParametriComunicazione,
                                   public pig::match_screen::OnlineSession {
  public:
    ~ParametriComunicazioneBase() override;

    // --- class-wide
    // The protocol object: created by the first controller that starts, never replaced.
    static inline std::unique_ptr<pig::protocol::Comunicazione>& comunicazione =
        pig::session::condiviso().comunicazione;
    static inline pig::engine::Handle<ParametriComunicazioneBase> questoBase;
    static inline std::string s_numeroGiocatoriScatto = "0";
    static inline std::string s_numeroConnessioniAttive = "0";

    // --- instance fields set by the operations
    pig::protocol::Comunicazione* comunicazione2 = nullptr;
    bool leggi_messaggi = true;
    // The connect thread may raise it; the per-frame step applies it to the sign.
    std::atomic<bool> cartello_connessione_in_corso_attivo{false};
    bool cartello_connessione_in_corso_attivo_attuale = false;
    std::uint64_t giocare_con_id = 0;
    std::string giocare_con_dato;
    std::string connessione_invito;

    // --- configured on the screen object
    // `multiplayer` and `sceltaBase` are read through multiplayer() and sceltaBase().
    bool multiplayer_ = false;
    bool sceltaBase_ = false;
    bool scenaLogin = false;
    bool in_torneo = false;
    bool partita_iniziata = false;
    bool partita_cominciata = false;
    pig::engine::Handle<pig::engine::GameObject> principale, scatto, torneo, invita;
    pig::engine::Handle<pig::engine::GameObject> sceltaPartita_base;
    pig::engine::Handle<pig::engine::GameObject> login;
    pig::engine::Handle<pig::engine::GameObject> msg_go;
    pig::engine::Handle<pig::engine::Label> msg_text;
    pig::engine::Handle<pig::engine::GameObject> msg_ok;
    pig::engine::Handle<pig::engine::GameObject> msg_invito;
    pig::engine::Handle<pig::engine::Label> msg_invito_text;
    pig::engine::Handle<pig::engine::GameObject> cartello_connessione_in_corso;
    pig::engine::Handle<pig::engine::GameObject> pannello_visualizza_attesa_connessione;
    pig::engine::Handle<MessaggioAScomparsa> messaggioGiocatoriOnline;
    pig::engine::Handle<pig::engine::RichLabel> tx_numeroGiocatoriScatto;
    pig::engine::Handle<pig::engine::RichLabel> tx_numeroConnessioniAttive;
    pig::engine::Handle<pig::engine::Label> nome_utente;
    pig::engine::Handle<ListaAmici> listaAmici;
    pig::engine::Handle<pig::engine::InputField> nomeAmico;
    pig::engine::Handle<RichiestaNome> sceltaNome;
    pig::engine::Handle<RichiestaConferma> finestraConferma;
    std::vector<pig::session::OggettoInGioco> oggettiInGioco;

    // --- virtual operations
    void PutNome(const std::string& nome) override;
    void apri_scelta_partita() override {}
    virtual void onAttivaTasti(bool) {}

    // --- lifecycle
    void connessione_in_corso() override;
    void connessione_effettuata() override;
    void set_cartello_connessione_in_corso_attivo(bool attivo) override;

    // --- kinds of match and rooms
    void AnnullaTutto(tipo_partita tipo);
    void entra_in_scatto();
    void esci_da_scatto();

    // --- counts
    void numeroConnessioniAttive(std::int32_t v) override;
    void numeroGiocatoriScatto(std::int32_t v) override;
    void AttivaNuovoGiocatoreOnline();

    // --- match
    void inizia_partita_richiesta() override;
    void abilitaOggettiGioco(bool ingioco);
    void end_partita() override {}
    void giocatore_abbandona(const std::string&) override {}
    void end_list() {}
    void riavviaMulti() {}

    // --- messages
    void msg(const std::string& msg_testo) override;
    void msg2(std::string_view file, std::int32_t riga);
    void msg_no_ok(const std::string& msg_testo);
    void elimina_msg_no_ok();
    void chiudiFinestre();

    // --- tournaments (for the screen's controls)
    void fine_torneo(std::int32_t posizione);
    void fine_torneo2() { apri_scelta_partita(); }
    void registrato_al_torneo(const std::string& tipoTorneo);
    // The text that ends a tournament in `posizione` (0: no place).
    static std::string testo_fine_torneo(std::int32_t posizione);

    // --- sign-in and sign-up
    void login_ok(bool v) override;
    void no_login() { elimina_msg_no_ok(); }
    void attenderelogin();
    void PutIdPinAuthAuthLink(std::uint64_t id, std::int32_t pin, std::int32_t auth,
                              std::uint64_t link_auth) override;
    void sign_up_required() override;
    void NomeGiaScelto() override;
    void SignUpOKFinestra(const std::string& nome);
    void SignUpAnnullaFinestraMulti();
    void SignUpAnnullaFinestraBase();
    void login_guest() override;
    void SignUpOKGuest(const std::string& nome);
    void SignUpAnnullaGuestMulti() {}
    void SignUpAnnullaGuestBase();
    void CambiaNomeAnnullaFinestra() { apri_scelta_partita(); }
    // A refused sign-in holds off the next connection and sign-in this long (the frames go on).
    static constexpr double kAttesaDopoRifiuto = 10.0;
    // Until this unscaled engine time no controller drives the connection; 0 when none is due.
    static inline double fermo_fino_a = 0;

    // --- friends
    void ListaAmico(std::uint64_t id, const std::string& nome, bool online, std::uint8_t stato,
                    bool libero) override;
    void onNuovoAmico(const Amico* a);
    void LoginAmico(std::uint64_t id) override;
    void LogoutAmico(std::uint64_t id) override;
    void LiberoAmico(std::uint64_t id) override;
    void OccupatoAmico(std::uint64_t id) override;
    void onAmicoOnline(std::uint64_t id);
    void clearListaAmici();
    void InviaRichiestaAmicoByNome();

    // --- invitations
    void VuoiGiocareCon(std::uint64_t id, const std::string& dato,
                        const std::string& connessione) override;
    void OkGiocareCon();
    void NoGiocareCon();
    void GiocareConOk(std::uint64_t id, bool stato) override;
    // Send the code typed in `campoInvito`; a malformed code is refused with a message.
    void creaInvito(const pig::engine::InputField& campoInvito);
    void accettaInvito(const pig::engine::InputField& campoInvito);
    void codice_invito_ok(const std::string& v) override;
    void InvitoValido(std::uint64_t, const std::string&) override {}
    void InvitoNonValido(std::uint64_t, const std::string&) override {}

    // --- what the protocol and the match screen read
    bool multiplayer() const override { return multiplayer_; }
    bool sceltaBase() const override { return sceltaBase_; }
    pig::protocol::IGiocatoreMain* giocatore() override { return nullptr; }
    bool on_login_screen() const override { return scenaLogin; }
    pig::engine::Label* user_name_label() const override { return nome_utente.get(); }

    // The protocol object; fails when none has been created yet.
    static pig::protocol::Comunicazione& protocollo();

  protected:
    void start() override;
    void update() override;
    void on_destroy() override;

  private:
    // Appends an action attached to this controller's object to the global list.
    template <class T>
    T& accoda_qui(std::optional<float> secondi = std::nullopt);
    void invia_invito(std::string_view prefisso, const pig::engine::InputField& campo);
    void mostra_attesa_connessione();
    // The waiting veil, then the user-name window: a name goes to `ok`; a cancel to
    // `annulla_base` on the base screen, else to `annulla_altrove`. The window calls back only
    // while this controller is alive.
    void apri_scelta_nome(void (ParametriComunicazioneBase::*ok)(const std::string&),
                          void (ParametriComunicazioneBase::*annulla_base)(),
                          void (ParametriComunicazioneBase::*annulla_altrove)());
    Amico& amico(std::uint64_t id);
};
