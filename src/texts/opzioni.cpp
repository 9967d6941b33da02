/*
 * Moves the player's options between the settings store, the object's fields, the widgets and the
 * screen. Creation makes the object the live one, then loads: stored values are read and repaired,
 * written back, applied, and last shown in the widgets. Saving runs from widgets to fields to
 * store to screen. Opzioni wraps both paths and applies again by its own rules, because applica is
 * not virtual and the base calls its own version.
 */
#include "texts/opzioni.hpp"

#include <exception>

#include "engine/settings.hpp"
#include "log/log.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/text_utils.hpp"

using pig::engine::Dropdown;
using pig::engine::settings;
using pig::log::log_error;

namespace {
std::string image_path(const std::string& sfondo) {
    // The name comes from the settings store or a drop-down: it must stay one plain name under
    // Sfondi/, never a path of its own.
    if (!pig::texts::is_plain_name(sfondo)) {
        log_error("background name refused: '{}'", sfondo);
        return {};
    }
    return "Sfondi/" + sfondo;
}
}  // namespace

OpzioniBase::OpzioniBase(const Widgets& w)
    : ddw_sfondo(w.ddw_sfondo),
      tg_filigrana(w.tg_filigrana),
      ddw_lingua(w.ddw_lingua),
      go_scritta(w.go_scritta),
      im_tavolo(w.im_tavolo) {
    riempi_lingue();
}

// Lookups upper-case the text they search for, so these keys have to be upper case already; with a
// repeated display name the first entry stays.
void OpzioniBase::riempi_lingue() {
    for (const auto& l : pig::texts::languages)
        lingue.emplace(std::string(l.display_name), std::string(l.name));
}

// The weak handle yields null once the live object is gone, and the answer falls back to the copy
// kept by on_destroy.
std::optional<std::string> OpzioniBase::lingua_attiva() {
    if (const OpzioniBase* live = questoBase.get()) return live->lingua;
    return ultima_lingua_;
}

void OpzioniBase::reset() {
    questoBase.reset();
    ultima_lingua_.reset();
}

void OpzioniBase::awake() {
    // Must precede loading: loading can raise the change of texts, and lingua_attiva has to answer
    // from this object by then.
    crea();
    // Nothing outside catches a failure here; the screen goes on with what was set.
    try {
        CaricaOpzioni();
    } catch (const std::exception& e) {
        log_error("options: loading failed: {}", e.what());
    }
}

// An object that a newer one has replaced as live leaves the remembered language alone.
void OpzioniBase::on_destroy() {
    // The texts keep reading the last language after the object went with its scene.
    if (questoBase.get() == this) ultima_lingua_ = lingua;
}

// With device rank 3, a count of 2 or 3 takes the device's language and a count of 5 keeps the
// current one.
void OpzioniBase::settaLinguaUtente(std::int32_t i) {
    const std::int32_t k = rango_dispositivo();
    if (!(i > k)) lingua = std::string(pig::texts::language_of_rank(k));
    numero_lingue = numero_lingue_attuale;
}

bool OpzioniBase::CaricaOpzioni() {
    bool ok = true;
    try {
        settaLinguaUtente(0);
        auto& store = settings();
        sfondo = store.get_string("sfondo");
        idLogin = store.get_string("idLogin");
        lingua = store.get_string("lingua");
        if (sfondo.empty()) sfondo = std::string(sfondo_predefinito);
        // Only the exact text "False" hides the writing; any other text, "false" included, shows
        // it.
        scritta = store.get_string("scritta") != "False";
        if (auto n = pig::texts::parse_int32(store.get_string("numero_lingue"))) {
            numero_lingue = *n;
            // memorizza writes 7 whatever was read, so an older count such as 5 is weighed against
            // the device's rank on one load and skipped on later ones.
            if (*n < numero_lingue_attuale) settaLinguaUtente(*n);
        } else {
            numero_lingue = 0;
            settaLinguaUtente(0);
            log_error("options: unreadable language count, the device's language is used");
        }
        // A stored language that is not one of ours (empty included) counts as missing.
        if (!pig::texts::is_language_name(lingua)) {
            if (!lingua.empty()) log_error("options: unknown language '{}' replaced", lingua);
            settaLinguaUtente(0);
        }
        if (!pig::texts::is_plain_name(sfondo)) {
            log_error("options: background name refused: '{}'", sfondo);
            sfondo = std::string(sfondo_predefinito);
        }
    } catch (const std::exception& e) {
        sfondo = std::string(sfondo_predefinito);
        scritta = true;
        numero_lingue = 0;
        loggato_con = login_con::none;
        settaLinguaUtente(0);
        log_error("options: loading failed, defaults used: {}", e.what());
        ok = false;
    }
    // Stands outside the try, so repaired or default values replace the stored ones even after a
    // failed read.
    memorizza();
    applica();
    // The toggle stands for the whole set of option widgets: without it neither drop-down is
    // updated.
    if (auto* tg = tg_filigrana.get()) {
        // Passing false keeps the change silent; otherwise a bound SalvaOpzioni would run here and
        // read drop-downs not yet set.
        tg->set_is_on(scritta, false);
        if (auto* d = ddw_sfondo.get()) seleziona_valore_ddw(*d, sfondo);
        if (auto* d = ddw_lingua.get()) seleziona_valore_lingua(*d, lingua);
    }
    caricato = true;
    return ok;
}

void OpzioniBase::memorizza() {
    auto& store = settings();
    store.set_string("sfondo", sfondo);
    store.set_string("scritta", scritta ? "True" : "False");
    store.set_string("idLogin", idLogin);
    store.set_string("lingua", pig::texts::to_upper(lingua));
    store.set_string("numero_lingue", std::to_string(numero_lingue_attuale));
    store.set_string("loggato_con", std::string(nome_login_con(loggato_con)));
}

void OpzioniBase::SalvaOpzioni() {
    if (const Dropdown* d = ddw_sfondo.get()) {
        // Read everything first, so a failing language leaves the values as they were.
        std::string nuovo_sfondo = get_valore_opzioni(*d);
        std::string nuova_lingua = lingua;
        if (const Dropdown* l = ddw_lingua.get()) nuova_lingua = get_valore_opzioni_lingua(*l);
        sfondo = std::move(nuovo_sfondo);
        lingua = std::move(nuova_lingua);
        if (const auto* tg = tg_filigrana.get()) scritta = tg->is_on();
    }
    memorizza();
    applica();
}

void OpzioniBase::applica() {
    auto* writing = go_scritta.get();
    if (!writing) return;
    writing->set_active(scritta);
    if (auto* im = im_tavolo.get()) im->sprite = image_path(sfondo);
    LeggiTesti::cambia_lingua();
}

void OpzioniBase::seleziona_valore_ddw(Dropdown& ddw, std::string_view valore) {
    for (std::size_t i = 0; i < ddw.options.size(); ++i)
        if (ddw.options[i] == valore) {
            ddw.set_value(static_cast<int>(i), false);
            return;
        }
}

// Options show display names while valore is a language name, so each option goes through lingue
// before the comparison. An option outside the table throws as soon as it is reached, even if a
// later one would match.
void OpzioniBase::seleziona_valore_lingua(Dropdown& ddw, std::string_view valore) {
    const std::string wanted = pig::texts::to_upper(valore);
    for (std::size_t i = 0; i < ddw.options.size(); ++i) {
        const auto it = lingue.find(pig::texts::to_upper(ddw.options[i]));
        if (it == lingue.end())
            throw pig::texts::MissingKeyError("no language shown as '" + ddw.options[i] + "'");
        if (pig::texts::to_upper(it->second) == wanted) {
            ddw.set_value(static_cast<int>(i), false);
            return;
        }
    }
}

std::string OpzioniBase::get_valore_opzioni(const Dropdown& ddw) const {
    const std::string* s = ddw.selected();
    return s ? *s : std::string();
}

std::string OpzioniBase::get_valore_opzioni_lingua(const Dropdown& ddw) const {
    const std::string shown = get_valore_opzioni(ddw);
    const auto it = lingue.find(pig::texts::to_upper(shown));
    if (it == lingue.end())
        throw pig::texts::MissingKeyError("no language shown as '" + shown + "'");
    return pig::texts::to_upper(it->second);
}

// --- Opzioni ---

void Opzioni::crea() {
    questo = this;
    questoBase = this;
}

void Opzioni::reset() {
    questo.reset();
    OpzioniBase::reset();
}

bool Opzioni::CaricaOpzioni() {
    bool ok = false;
    try {
        ok = OpzioniBase::CaricaOpzioni();
    } catch (const std::exception& e) {
        // Reached when the base throws past its own try, for instance on a drop-down option
        // missing from lingue. These fallbacks stay in the object; nothing here writes them to the
        // store.
        sfondo = std::string(sfondo_predefinito);
        scritta = true;
        lingua = pig::engine::Device::system_language() == pig::engine::SystemLanguage::Italian
                     ? "Italiano"
                     : "English";
        log_error("options: loading failed: {}", e.what());
        ok = false;
    }
    // The base has already applied if it found the writing object; this call also covers screens
    // without one.
    applica();
    if (auto* tg = tg_filigrana.get()) {
        tg->set_is_on(scritta, false);
        if (auto* d = ddw_lingua.get()) seleziona_valore_ddw(*d, lingua);
        if (auto* d = ddw_sfondo.get()) seleziona_valore_ddw(*d, sfondo);
    }
    caricato = true;
    return ok;
}

void Opzioni::SalvaOpzioni() {
    OpzioniBase::SalvaOpzioni();
    applica();
}

void Opzioni::applica() {
    if (auto* writing = go_scritta.get()) writing->set_active(scritta);
    LeggiTesti::cambia_lingua();
    if (auto* im = im_tavolo.get()) im->sprite = image_path(sfondo);
}

// Hides the base version rather than overriding it, so the base load matches exactly first and
// Opzioni's load then selects again ignoring case. No match keeps the current selection.
void Opzioni::seleziona_valore_ddw(Dropdown& ddw, std::string_view valore) {
    const std::string wanted = pig::texts::to_upper(valore);
    for (std::size_t i = 0; i < ddw.options.size(); ++i)
        if (pig::texts::to_upper(ddw.options[i]) == wanted) {
            ddw.set_value(static_cast<int>(i), false);
            return;
        }
}
