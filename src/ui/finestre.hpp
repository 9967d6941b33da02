// The confirmation window and the two windows that ask for a user name. They hold no logic of
// their own: the caller hands them its callbacks, they call back and hide.
//
// Ownership: each behaviour lives on its window's screen object, which exists hidden on its
// screen; showing and hiding that object is the only state change. Labels and input fields are
// widgets of the window, referred to through weak handles configured by the scene. The kept
// callbacks stay until the next call that shows the window replaces them.
//
// The show actions go on the given action list, attached to the list's own object (the
// global-state object), so that a window that is still hidden never holds them back.
//
// Errors: RichiestaConferma and RichiestaNome let a callback's error through (the window stays
// shown); RichiestaNomeUtente logs it and hides the window all the same.
#pragma once

#include <functional>
#include <string>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "screen_actions/animazione.hpp"

using SendOk = std::function<void()>;
using SendAnnulla = std::function<void()>;
using SendNome = std::function<void(const std::string& nome)>;

class RichiestaConferma : public pig::engine::Behaviour {
  public:
    pig::engine::Handle<pig::engine::Label> text;
    SendOk ok_finestra_conferma;
    SendAnnulla cancel_finestra_conferma;

    // Keeps the callbacks, closes the caller's other windows, writes the message at once and
    // shows the window when the list reaches its action.
    void visualizzaFinestraConferma(SendOk sendOk, SendAnnulla sendAnnulla,
                                    std::function<void()> chiudiFinestre, ElencoAnimazioni& elenco,
                                    const std::string& messaggio);
    void confermaOK();
    void confermaAnnulla();
    void chiudiFinestra();
};

class RichiestaNome : public pig::engine::Behaviour {
  public:
    // Seconds the list waits before it shows the window.
    static constexpr float kAttesaApertura = 0.4f;

    pig::engine::Handle<pig::engine::InputField> nome_utente_input;
    SendNome ok_finestra_nome;
    SendAnnulla cancel_finestra_nome;

    void visualizzaFinestraSceltaNome(SendNome sendNome, SendAnnulla sendAnnulla,
                                      std::function<void()> chiudiFinestre,
                                      ElencoAnimazioni& elenco);
    // Passes the field's text exactly as typed (empty included): checking it is the receiver's.
    void sceltaNomeOK();
    void sceltaNomeAnnulla();
    // The input field's text; fails with std::logic_error when no field is configured.
    std::string GetNome() const;
    void settaNome(const std::string& nome);
    void chiudiFinestra();
};

class RichiestaNomeUtente : public pig::engine::Behaviour {
  public:
    pig::engine::Handle<pig::engine::InputField> nome;
    std::function<void()> azioneNO;
    std::function<void(const std::string&)> azioneOK;

    void show(std::function<void(const std::string&)> ok, std::function<void()> no);
    void unshow();
    void onOK();
    void OnNO();
};
