// What the match screen asks of the online session controller configured on its screen object
// (absent on the offline screen). The session controller implements it; the match screen does
// not know the protocol.
#pragma once

#include "engine/widgets.hpp"

namespace pig::match_screen {

class OnlineSession {
  public:
    virtual ~OnlineSession() = default;
    // Its flag for the sign-in screen (`scenaLogin`): the match screen then opens no match choice.
    virtual bool on_login_screen() const = 0;
    // Opens the choice of an online match.
    virtual void apri_scelta_partita() = 0;
    // Its user-name label (`nome_utente`), or null when it has none.
    virtual engine::Label* user_name_label() const = 0;
};

}  // namespace pig::match_screen
