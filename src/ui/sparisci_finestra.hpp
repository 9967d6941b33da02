// A side panel that slides in from the left and back when its arrow is tapped.
//
// Ownership: the behaviour lives on the panel's own object and moves that object's rectangle
// (only its horizontal anchored position). The arrow's veil is an image it refers to. The slide
// runs on game time. The first placement happens before the first frame (start), so the fields
// may be configured after the behaviour is added.
#pragma once

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

class SparisciFinestra : public pig::engine::Behaviour {
  public:
    bool aperta = false;
    bool in_apertura = false;
    bool in_chiusura = false;
    float velocita_x = 2000;
    float pos_aperta_x = 0;
    // Configured for the first placement; afterwards worked out every frame from the panel's
    // width and the screen height.
    float pos_chiusa_x = 0;
    // The panel's own rectangle, taken when the panel starts.
    pig::engine::RectTransform* rectT = nullptr;
    pig::engine::Color colore_default_freccia = pig::engine::Color::white();
    pig::engine::Handle<pig::engine::Image> velo_freccia;

    // The arrow's tap: toggles, so a tap during a slide reverses it.
    void click();
    // At once at the open or the closed position, without sliding.
    void apri();
    void chiudi();

  protected:
    void start() override;
    void update() override;

  private:
    void dipingi_velo();
};
