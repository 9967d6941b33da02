// Small behaviours of the app's own screens.
//
//   Avvio          the start scene's: goes on to the first screen in its first frame
//   BellOption     the options' switch for the terminal bell on the player's turn, kept in the
//                  settings store under kBellSetting (1 or 0; off when missing)
//   StateCaption   a label that reads "on" or "off" in the current language as a value
//                  changes (the music button's caption)
//   NomiSfondi     on the background drop-down: shows each background by its name in the
//                  current language (the options, the stored values, stay the file names)
//   AvvisoRisorse  a line that says which resource is missing (texts/risorse_mancanti.hpp),
//                  empty while nothing is
//   Finestra       a window shown over its screen: while it is shown the keys reach its own
//                  widget first (it takes the focus when shown, if it has a widget for it, and
//                  gives the focus back when hidden)
//   AvvisoNessunServer  once the connection has been down for a while (real time, however often
//                  the sign comes and goes between attempts), shows the sign's line that says
//                  no server answers and how to go back
//   StanzaScatto   on the quick-room panel: builds the room's content each time the panel is
//                  shown and removes it when the panel is hidden, so that entering and leaving
//                  the room are the content's creation and destruction
//   Specchio       a label that shows the text of other labels, one per line
//   SegueNomeUtente  beside a user-name binder: shows the name again whenever it changes (the
//                  server reports it while the screen is up, not only at a change of language)
//   DopoPartita    on the online match screen: once the result board has been tapped away, the
//                  way back to the multiplayer screen gets the focus
#pragma once

#include "engine/settings.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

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

class Finestra : public engine::Behaviour {
  public:
    // The widget that takes the focus when the window is shown.
    engine::Handle<engine::Behaviour> primo;
    // Where the focus goes once the player has finished typing in `primo` (the window's OK).
    engine::Handle<engine::Behaviour> dopo_testo;

  protected:
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;

  private:
    void segui();
    bool contiene_focus() const;

    engine::Handle<engine::Behaviour> precedente_;
    engine::Handle<engine::InputField> campo_seguito_;
    std::optional<engine::Event<const std::string&>::Token> token_;
};

class NomiSfondi : public engine::Behaviour {
  public:
    explicit NomiSfondi(engine::Handle<engine::Dropdown> sfondi) : sfondi_(sfondi) {}

  protected:
    // Also when created, so that the first frame drawn already has the names.
    void awake() override { refresh(); }
    void update() override { refresh(); }

  private:
    void refresh();

    engine::Handle<engine::Dropdown> sfondi_;
    std::optional<std::string> shown_language_;
};

class AvvisoRisorse : public engine::Behaviour {
  public:
    explicit AvvisoRisorse(engine::Handle<engine::Label> label) : label_(label) {}

    // What opening the settings store met, shown when no resource is missing (one line).
    static inline engine::SettingsTrouble impostazioni = engine::SettingsTrouble::none;

  protected:
    // Looks once the options have chosen the language, then keeps the line in it.
    void start() override;
    void update() override;

  private:
    engine::Handle<engine::Label> label_;
    // The language and the number of missing resources the line was last made for.
    std::optional<std::pair<std::optional<std::string>, std::size_t>> shown_;
};

class AvvisoNessunServer : public engine::Behaviour {
  public:
    // Real seconds without a connection before the line is shown.
    static constexpr float kSecondi = 6;
    // The line, a child of the sign (so it shows only with it).
    engine::Handle<engine::GameObject> avviso;
    // Seconds since the connection was last seen up.
    float secondi = 0;

  protected:
    void update() override;
};

class StanzaScatto : public engine::Behaviour {
  public:
    engine::Template contenuto;

  protected:
    void on_enable() override;
    void on_disable() override;

  private:
    engine::Handle<engine::GameObject> stanza_;
};

class Specchio : public engine::Behaviour {
  public:
    engine::Handle<engine::Label> destinazione;
    std::vector<engine::Handle<engine::RichLabel>> sorgenti;

  protected:
    void update() override;
};

class SegueNomeUtente : public engine::Behaviour {
  protected:
    void update() override;

  private:
    std::optional<std::string> visto_;
};

class DopoPartita : public engine::Behaviour {
  public:
    engine::Handle<engine::GameObject> cartellone;
    engine::Handle<engine::Button> indietro;

  protected:
    void update() override;

  private:
    bool visto_ = false;
};

}  // namespace pig::app
