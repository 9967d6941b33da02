// The hint of the match screen: for the local player on move, the best action of the optimal
// policy and the chance of winning from here if both play their best, in the player's language.
// It only writes a label; it never rolls or holds.
//
// Asked by the key `tasto` or by the configured button, and only while the controller has the
// roll and hold buttons unlocked (the local player is on move and the screen has caught up with
// the events). Once the buttons lock again (a roll, a hold, the end) the hint is cleared: it
// would describe a state that has gone.
//
// Ownership: the controller, the label and the button are the screen's, referred to by weak
// handles; the policy is the shared solved table.
#pragma once

#include <optional>
#include <string>

#include "ai/optimal_policy.hpp"
#include "engine/event.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "texts/binders.hpp"

class GiocatoreMain;

class Suggerimento : public pig::texts::TextBinder {
  public:
    // Configured before the behaviour wakes (the button is subscribed to then).
    Suggerimento(pig::engine::Handle<GiocatoreMain> partita,
                 pig::engine::Handle<pig::engine::Label> testo,
                 pig::engine::Handle<pig::engine::Button> pulsante = {})
        : partita(partita), testo(testo), pulsante(pulsante) {}

    pig::engine::Handle<GiocatoreMain> partita;
    pig::engine::Handle<pig::engine::Label> testo;
    pig::engine::Handle<pig::engine::Button> pulsante;
    char32_t tasto = U'?';

    // The state the hint is about: own running total, the best other running total, own turn
    // total. None unless the local player is on move.
    struct Stato {
        int mio = 0;
        int altro = 0;
        int mano = 0;
        bool operator==(const Stato&) const = default;
    };
    std::optional<Stato> stato() const;

    // Writes the hint for the current state; false (and nothing written) when the local player
    // is not on move.
    bool mostra();
    bool mostrato() const { return shown_.has_value(); }

    // The hint's text in the current language; fails as the text lookup fails.
    static std::string componi(bool tira, double probabilita);

  protected:
    void awake() override;
    void update() override;
    void on_destroy() override;
    void refresh() override;

  private:
    // As mostra; a failed text lookup is logged and leaves the label as it was.
    void mostra_logged();
    void scrivi(const std::string& s);

    std::optional<Stato> shown_;
    std::optional<pig::engine::Event<>::Token> token_;
};
