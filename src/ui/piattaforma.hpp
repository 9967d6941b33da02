// What the app is built for, from the engine's device platform. The desktop is neither Android
// nor iOS, so everything shown only there stays hidden on it.
#pragma once

#include <optional>
#include <string>

#include "engine/game_object.hpp"

namespace pig::ui {

// The platform name the queries compare: the engine device's, unless tests put another one in
// ("Android", "iOS"); nothing resets it but reset_class_state().
void simula_piattaforma(std::optional<std::string> nome);
std::string piattaforma_corrente();

class IsAndroid : public engine::Behaviour {
  public:
    static bool isAndroid();
};

class IsIOS : public engine::Behaviour {
  public:
    static bool isIOS();
};

}  // namespace pig::ui
