// The player's options that outlive a run: language, table background, watermark writing.
//
// OpzioniBase (and its kind Opzioni) is a screen behaviour. When created it becomes the live
// options object (class-wide questoBase; Opzioni also questo), restores the options from the
// settings store (pig::engine::settings()), stores them again, applies them (table picture,
// watermark, a raise of LeggiTesti's cambia_testi) and shows them in its option widgets when
// the screen has them. Bind the widgets' on_value_changed to SalvaOpzioni().
//
// Widgets are configured: pass them to the constructor (or add the behaviour to an inactive
// object, set the fields, then activate it). All widgets are optional; the screen objects,
// widgets and the settings store are owned elsewhere and referred to by weak handles.
//
// Settings keys: "sfondo", "scritta" ("True"/"False"), "lingua" (upper case), "numero_lingue"
// (always "7" when written), "idLogin", "loggato_con" (written only). The current language of
// the texts is lingua_attiva(): the live object's `lingua`, or that of the last live one once
// it has been destroyed with its scene.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/device.hpp"
#include "engine/game_object.hpp"
#include "engine/widgets.hpp"
#include "texts/lingue.hpp"
#include "texts/login_con.hpp"

class OpzioniBase : public pig::engine::Behaviour {
  public:
    struct Widgets {
        pig::engine::Handle<pig::engine::Dropdown> ddw_sfondo;
        pig::engine::Handle<pig::engine::Toggle> tg_filigrana;
        pig::engine::Handle<pig::engine::Dropdown> ddw_lingua;
        pig::engine::Handle<pig::engine::GameObject> go_scritta;
        pig::engine::Handle<pig::engine::Image> im_tavolo;
    };

    static constexpr std::string_view sfondo_predefinito = "rovere-naturale";
    // The language count written with every save: the six ranks and the other languages. A
    // stored count below it lets a device language of a higher rank replace the stored one.
    static constexpr std::int32_t numero_lingue_attuale = 7;
    static_assert(numero_lingue_attuale == pig::texts::other_rank + 1);

    OpzioniBase() { riempi_lingue(); }
    explicit OpzioniBase(const Widgets& w);

    // Configured widgets (absent on screens without option widgets).
    pig::engine::Handle<pig::engine::Dropdown> ddw_sfondo;  // options: background names
    pig::engine::Handle<pig::engine::Toggle> tg_filigrana;
    pig::engine::Handle<pig::engine::Dropdown> ddw_lingua;  // options: display names of lingue
    pig::engine::Handle<pig::engine::GameObject> go_scritta;
    pig::engine::Handle<pig::engine::Image> im_tavolo;

    static inline pig::engine::Handle<OpzioniBase> questoBase;

    std::string sfondo{sfondo_predefinito};
    bool scritta = true;
    bool caricato = false;
    std::string idLogin = "0";
    std::string lingua;
    std::int32_t numero_lingue = 0;
    login_con loggato_con = login_con::none;
    // Display name (upper case) to language name (texts/lingue.hpp).
    std::map<std::string, std::string> lingue;

    // Load, store, apply and show the options; false when loading met an unexpected error and
    // the defaults were used.
    virtual bool CaricaOpzioni();
    // Take the values from the widgets (when the screen has them), store and apply. For the
    // option controls. Fails with MissingKeyError when the language drop-down shows a display
    // name outside the table (nothing is stored then).
    virtual void SalvaOpzioni();
    void applica();
    // The device-language rule: the device's language replaces `lingua` unless `i` is above its
    // rank; numero_lingue becomes 7 either way.
    void settaLinguaUtente(std::int32_t i);

    // Selection by the program: the widgets do not report it as a change by the player.
    void seleziona_valore_ddw(pig::engine::Dropdown& ddw, std::string_view valore);
    void seleziona_valore_lingua(pig::engine::Dropdown& ddw, std::string_view valore);
    std::string get_valore_opzioni(const pig::engine::Dropdown& ddw) const;
    std::string get_valore_opzioni_lingua(const pig::engine::Dropdown& ddw) const;

    // Rank of the device's language (from LC_ALL, LC_MESSAGES, LANG), see texts/lingue.hpp.
    static std::int32_t rango_dispositivo() {
        return pig::texts::rank_of(pig::engine::Device::system_language());
    }

    // The language the texts are read in, or none when no options object was ever created.
    static std::optional<std::string> lingua_attiva();

    // Clean class-wide state (tests, a new run).
    static void reset();

  protected:
    void awake() override;
    void on_destroy() override;
    // The creation step: become the live object.
    virtual void crea() { questoBase = this; }
    // Writes the current values to the settings store.
    void memorizza();

  private:
    void riempi_lingue();
    static inline std::optional<std::string> ultima_lingua_;
};

class Opzioni : public OpzioniBase {
  public:
    using OpzioniBase::OpzioniBase;

    static inline pig::engine::Handle<Opzioni> questo;

    bool CaricaOpzioni() override;
    void SalvaOpzioni() override;
    // Unlike OpzioniBase::applica, raises the change of texts also without watermark writing.
    void applica();
    // Compares the option texts with the value case-insensitively.
    void seleziona_valore_ddw(pig::engine::Dropdown& ddw, std::string_view valore);

    static void reset();

  protected:
    void crea() override;
};
