// Small behaviours of the app's own screens.
//
//   Avvio          the start scene's: goes on to the first screen in its first frame
//   BellOption     the options' switch for the terminal bell on the player's turn, kept in the
//                  settings store under kBellSetting (1 or 0; off when missing)
//   StateCaption   a label that reads "on" or "off" in the current language as a value
//                  changes (the music button's caption)
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "texts/righe.hpp"

namespace pig::app {

inline constexpr const char* kBellSetting = "terminal_bell";
// Whether the player asked for the bell on their turn.
bool bell_on_turn();

class Avvio : public engine::Behaviour {
  protected:
    void start() override;
};

class BellOption : public engine::Behaviour {
  public:
    explicit BellOption(engine::Handle<engine::Toggle> toggle) : toggle_(toggle) {}

  protected:
    void awake() override;
    void on_destroy() override;

  private:
    engine::Handle<engine::Toggle> toggle_;
    std::optional<engine::Event<bool>::Token> token_;
};

class StateCaption : public engine::Behaviour {
  public:
    StateCaption(engine::Handle<engine::Label> label, std::function<bool()> value,
                 texts::TextLine on, texts::TextLine off)
        : label_(label), value_(std::move(value)), on_(on), off_(off) {}

  protected:
    // Also when created, so that the first frame drawn already has the caption.
    void awake() override { refresh(); }
    void update() override { refresh(); }

  private:
    void refresh();

    engine::Handle<engine::Label> label_;
    std::function<bool()> value_;
    texts::TextLine on_, off_;
    std::optional<bool> shown_;
    std::string shown_language_;
};

}  // namespace pig::app
