// Building blocks of the online screens: the windows every online screen holds over its own
// objects, and the screen's header. Built after the screen's own objects, so that the terminal
// draws them on top; each window has an opaque fill, so nothing of the screen below shows through.
//
//   Attesa         pannello_visualizza_attesa_connessione: a veil over rows 0..22 while the
//                  client waits for the server (the key hints on row 23 stay visible)
//   Messaggio      msg_go: rows 7..14; Testo (msg_text, four rows), Ok (msg_ok, a button whose
//                  press is the tap the message waits for; Finestra gives it the focus)
//   SceltaNome     the user-name window: Titolo "Multi" 20, Campo (input field, "Multi" 21 as
//                  placeholder, focused when shown), Ok "Multi" 9, Annulla "Multi" 8
//   Conferma       the confirmation window: Testo, Si "Multi" 38, No "Multi" 39
//   Connessione    cartello_connessione_in_corso: two rows, 20..21 unless the screen has them
//                  taken (sign_y); Testo "Terminale" 21, and NessunServer ("Terminale" 22
//                  with the server's address)
//   AvvisoConnessione  AvvisoNessunServer: shows NessunServer once the connection has been
//                  down for AvvisoNessunServer::kSecondi
//
// The windows start hidden.
#pragma once

#include <functional>
#include <string>

#include "engine/engine.hpp"
#include "engine/widgets.hpp"
#include "texts/righe.hpp"

namespace pig::app::kit {

inline constexpr engine::Color kWindowFill{28, 40, 72, 255};
inline constexpr engine::Color kFieldFill{60, 74, 120, 255};
inline constexpr engine::Color kVeilFill{16, 16, 24, 255};
inline constexpr engine::Color kSignFill{200, 160, 40, 255};

struct FinestreOnline {
    engine::Handle<engine::GameObject> attesa;

    engine::Handle<engine::GameObject> msg_go;
    engine::Handle<engine::Label> msg_text;
    engine::Handle<engine::GameObject> msg_ok;

    engine::Handle<engine::GameObject> scelta_nome;
    engine::Handle<engine::InputField> nome_input;
    engine::Handle<engine::Button> nome_ok, nome_annulla;

    engine::Handle<engine::GameObject> conferma;
    engine::Handle<engine::Label> conferma_testo;
    engine::Handle<engine::Button> conferma_si, conferma_no;

    engine::Handle<engine::GameObject> cartello;
};

// The confirmation window alone, a new root object "Conferma" as above (hidden).
struct FinestraConferma {
    engine::Handle<engine::GameObject> finestra;
    engine::Handle<engine::Label> testo;
    engine::Handle<engine::Button> si, no;
};
FinestraConferma finestra_conferma(engine::Engine& e);

// The windows above, as new root objects, in that order; the sign's top at `sign_y`.
inline constexpr float kSignY = 400;
FinestreOnline finestre_online(engine::Engine& e, float sign_y = kSignY);

// A hidden window: an opaque panel at the rectangle, with a Finestra that hands the focus to
// the widget given later (Finestra::primo).
engine::GameObject& finestra(engine::GameObject& parent, std::string name,
                             const engine::RectTransform& rect);
engine::GameObject& finestra(engine::Engine& e, std::string name,
                             const engine::RectTransform& rect);

// An input field on a new child object, on a lighter fill so that the player sees where to
// type; `placeholder` is read in the current language.
engine::InputField& campo(engine::GameObject& parent, std::string name,
                          const engine::RectTransform& rect, texts::TextLine placeholder,
                          int character_limit);

// A button's action that reaches the session: an error (the screen's controller has not started
// yet, no protocol object) is logged and the press does nothing, so that no key can end the game.
std::function<void()> sicuro(std::string what, std::function<void()> action);

// The line of the text resources, or empty text (logged) when it cannot be read.
std::string riga(texts::TextLine line);

// The user-name label of an online screen (top right, the name of the identity store, kept up
// to date as the server reports it).
engine::Label& nome_utente(engine::GameObject& parent);

// Row 23: the key hints of the online screens.
void tasti_online(engine::GameObject& parent);

}  // namespace pig::app::kit
