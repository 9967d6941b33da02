// Text binders: screen behaviours that fill a label on their own screen object from a section
// and line of the text resources, and fill it again on every raise of LeggiTesti's cambia_testi
// (a change of language or of the user name). They subscribe when created and unsubscribe when
// destroyed, so the event holds only live binders.
//
// Use: put the label on the object first, then the binder with its configured values, e.g.
//     obj.add<pig::engine::Label>();
//     obj.add<LeggiTestiGenerici>("Partita", 2);          // line 2 of "Partita"
//     obj.add<LeggiTestiControlli>("Multi", 36, 37);      // lines 36..37 joined with "\n"
// (or add the binder to an inactive object, set its fields, then activate it).
//
// A failed lookup (missing resource or line) abandons that binder's refresh: its label keeps
// the text it had, the error is logged, and the other binders and the game go on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::texts {

// The life every binder shares: a kept subscription, left when the binder is destroyed.
class TextBinder : public pig::engine::Behaviour {
  public:
    // Whether the binder follows the event now.
    bool subscribed() const { return subscription_.has_value(); }

  protected:
    // A handler that refreshes this binder while it lives, logging a failed refresh.
    LeggiTesti::cambiaTesti make_handler();
    void subscribe(const LeggiTesti::cambiaTesti& handler);
    // Runs the binder's refresh; a failure is logged with the binder's object name.
    void refresh_logged();
    virtual void refresh() = 0;
    void on_destroy() override;

  private:
    std::optional<LeggiTesti::Subscription> subscription_;
};

}  // namespace pig::texts

// Lines numeroRigaIniziale..numeroRigaFinale of a section, both included, joined with "\n";
// empty (and nothing read) when the last is below the first.
class LeggiTestiControlli : public pig::texts::TextBinder {
  public:
    LeggiTestiControlli() = default;
    LeggiTestiControlli(std::string nomeFile, std::int32_t iniziale, std::int32_t finale)
        : nomeFile(std::move(nomeFile)), numeroRigaIniziale(iniziale), numeroRigaFinale(finale) {}

    pig::engine::Handle<pig::engine::Label> testo;
    std::string nomeFile;
    std::int32_t numeroRigaIniziale = 0;
    std::int32_t numeroRigaFinale = 0;
    LeggiTesti::cambiaTesti cmb_tx;

    // Writes the text into the label; fails as the lookup fails.
    void cambia_testi();

  protected:
    void awake() override;
    void refresh() override { cambia_testi(); }
};

// One line of a section, upper-cased when maiuscolo is set.
class LeggiTestiGenerici : public pig::texts::TextBinder {
  public:
    LeggiTestiGenerici() = default;
    LeggiTestiGenerici(std::string nomeFile, std::int32_t riga, bool maiuscolo = false)
        : nomeFile(std::move(nomeFile)), numeroRiga(riga), maiuscolo(maiuscolo) {}
    explicit LeggiTestiGenerici(pig::texts::TextLine riga, bool maiuscolo = false)
        : LeggiTestiGenerici(std::string(riga.section), riga.line, maiuscolo) {}

    pig::engine::Handle<pig::engine::Label> testo;
    std::string nomeFile;
    std::int32_t numeroRiga = 0;
    LeggiTesti::cambiaTesti cambiaTesti_callback;
    bool maiuscolo = false;

    void cambia_testi();
    // Names of `g` and all its parents, outermost first, joined with "/".
    static std::string path_completo(const pig::engine::GameObject& g);

  protected:
    void awake() override;
    void refresh() override { cambia_testi(); }
};

// As LeggiTestiGenerici, on a rich label.
class LeggiTestiGenericiRicchi : public pig::texts::TextBinder {
  public:
    LeggiTestiGenericiRicchi() = default;
    LeggiTestiGenericiRicchi(std::string nomeFile, std::int32_t riga, bool maiuscolo = false)
        : nomeFile(std::move(nomeFile)), numeroRiga(riga), maiuscolo(maiuscolo) {}
    explicit LeggiTestiGenericiRicchi(pig::texts::TextLine riga, bool maiuscolo = false)
        : LeggiTestiGenericiRicchi(std::string(riga.section), riga.line, maiuscolo) {}

    pig::engine::Handle<pig::engine::RichLabel> testo;
    std::string nomeFile;
    std::int32_t numeroRiga = 0;
    LeggiTesti::cambiaTesti cambiaTesti_callback;
    bool maiuscolo = false;

    void cambia_testi();
    static std::string path_completo(const pig::engine::GameObject& g) {
        return LeggiTestiGenerici::path_completo(g);
    }

  protected:
    void awake() override;
    void refresh() override { cambia_testi(); }
};

// The six menu captions: the first label in (or below) each direct child named NuovaPartita,
// CaricaPartita, Riprendi, VediTesori, Settaggi, Esci gets lines 1..6 of "Menu".
class LeggiTestiMenu : public pig::texts::TextBinder {
  public:
    static constexpr std::array<const char*, pig::texts::lines::menu_entries> voci{
        "NuovaPartita", "CaricaPartita", "Riprendi", "VediTesori", "Settaggi", "Esci"};
    std::array<pig::engine::Handle<pig::engine::Label>, voci.size()> testi;

    void cambia_testi();

  protected:
    void awake() override;
    void refresh() override { cambia_testi(); }
};

// The whole resource of a section.
class LeggiTestoCompleto : public pig::texts::TextBinder {
  public:
    LeggiTestoCompleto() = default;
    explicit LeggiTestoCompleto(std::string nomeFile) : nomeFile(std::move(nomeFile)) {}

    pig::engine::Handle<pig::engine::Label> testo;
    std::string nomeFile;

    void cambia_testi();

  protected:
    void awake() override;
    void refresh() override { cambia_testi(); }
};

// The local player's offline name (line 4 of "Fine_Partita") when giocatoreSingolo is set, else
// the user name; written once, when created: it does not follow the event.
class LeggiNomeUtente : public pig::texts::TextBinder {
  public:
    LeggiNomeUtente() = default;
    explicit LeggiNomeUtente(bool giocatoreSingolo) : giocatoreSingolo(giocatoreSingolo) {}

    pig::engine::Handle<pig::engine::Label> testo;
    bool giocatoreSingolo = false;

    void cambia_testi();

  protected:
    void awake() override;
    void refresh() override { cambia_testi(); }
};

// The offline name when mono is set, else the user name, on a rich text; follows the event.
class LeggiNomeUtenteRicco : public pig::texts::TextBinder {
  public:
    LeggiNomeUtenteRicco() = default;
    explicit LeggiNomeUtenteRicco(bool mono) : mono(mono) {}

    pig::engine::Handle<pig::engine::RichLabel> testo;
    bool mono = false;

    void cambia_testi();
    // The subscribed handler: only calls cambia_testi().
    void LeggiTesti_cambia_testi() { cambia_testi(); }

  protected:
    void awake() override;
    void refresh() override { LeggiTesti_cambia_testi(); }
};

// As LeggiNomeUtenteRicco, for a rich label of the screen overlay. The engine has one kind of
// rich text, so the two differ only by name.
class LeggiNomeUtenteRiccoUi : public LeggiNomeUtenteRicco {
  public:
    using LeggiNomeUtenteRicco::LeggiNomeUtenteRicco;
};
