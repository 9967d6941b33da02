// Small behaviours of the friends screens.
//
//   CercaAmico            a search button: hands the typed name to its handler, when it has one
//   VisualizzaSeConnesso  shows its object exactly while the connection to the server is down
//   RichiediListaAmici    a marker on the friends screen; it does nothing by itself
//
// All refer to their screen objects and widgets through weak handles configured by the scene.
#pragma once

#include <functional>
#include <string>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

class CercaAmico : public pig::engine::Behaviour {
  public:
    pig::engine::Handle<pig::engine::InputField> nome;
    std::function<void(const std::string&)> onGetNome;

    void OnClick();
};

class VisualizzaSeConnesso : public pig::engine::Behaviour {
  public:
    pig::engine::Handle<pig::engine::GameObject> oggettoDaVisualizzare;
    // True while the object is shown.
    bool server_gia_online = false;

    // Ready to send and the server has given a connection number.
    static bool connessione_su();

  protected:
    void update() override;
};

class RichiediListaAmici : public pig::engine::Behaviour {};
