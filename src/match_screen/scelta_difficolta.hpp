// The difficulty drop-down of the options screen: its two options in the current language
// (normal, expert; the option's index is the stored Difficolta), the stored choice selected when
// it is created, and every choice of the player stored at once.
//
// Ownership: the drop-down is the screen's, referred to by a weak handle.
#pragma once

#include <optional>

#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "texts/binders.hpp"

class SceltaDifficolta : public pig::texts::TextBinder {
  public:
    explicit SceltaDifficolta(pig::engine::Handle<pig::engine::Dropdown> ddw) : ddw_(ddw) {}

  protected:
    void awake() override;
    void on_destroy() override;
    // The option texts in the current language, the selection kept.
    void refresh() override;

  private:
    pig::engine::Handle<pig::engine::Dropdown> ddw_;
    std::optional<pig::engine::Event<int>::Token> token_;
};
