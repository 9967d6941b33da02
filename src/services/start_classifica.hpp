// The leaderboard buttons: each opens `urlBase` in the browser.
#pragma once

#include <string>

#include "engine/game_object.hpp"

namespace pig::services {

class StartClassifica : public engine::Behaviour {
  public:
    std::string urlBase;

    void classifica() { mostraUrl(urlBase); }
    void classifica_standard() { mostraUrl(urlBase); }
    void classifica_utente() { mostraUrl(urlBase); }
    // Opens `url`; a failure is logged.
    static void mostraUrl(const std::string& url);
};

}  // namespace pig::services
