/*
 * Gets the player's age from the settings store or the input field and then changes scene. awake()
 * takes the stored value and settaEta() the typed one; both put it in the class-wide age before
 * calling vaiAPrima(). leggi_eta() decides which typed texts count as a number.
 */
#include "ui/eta_e_adv.hpp"

#include <charconv>

#include "engine/device.hpp"
#include "engine/engine.hpp"
#include "engine/settings.hpp"

namespace pig::ui {

std::optional<std::int32_t> EtaEAdv::leggi_eta(const std::string& testo) {
    const auto inizio = testo.find_first_not_of(" \t");
    if (inizio == std::string::npos) return std::nullopt;
    // One past the last character kept. The check above proves there is one, so the search cannot
    // return npos.
    const auto fine = testo.find_last_not_of(" \t") + 1;
    const char* p = testo.data() + inizio;
    const char* e = testo.data() + fine;
    if (*p == '+') ++p;  // from_chars takes a minus sign only
    std::int32_t valore = 0;
    const auto [ptr, ec] = std::from_chars(p, e, valore);
    // "12a" stops at the 'a', so ptr differs from e and the text is refused; a plus sign alone
    // leaves p equal to e.
    if (ec != std::errc() || ptr != e || p == e) return std::nullopt;
    return valore;
}

void EtaEAdv::awake() {
    questo = engine::Handle<EtaEAdv>(this);
    auto& store = engine::settings();
    if (ageSet && store.has_key(chiave_age)) {
        age = store.get_int(chiave_age);
        if (auto* campo = ageText.get()) campo->text = std::to_string(age);
        vaiAPrima();
    }
}

void EtaEAdv::settaEta() {
    auto* campo = ageText.get();
    const auto valore = campo ? leggi_eta(campo->text) : std::nullopt;
    // A missing field ends up here too, since valore is then empty; the device still vibrates, but
    // there is nothing to focus.
    if (!valore) {
        engine::Device::vibrate();
        if (campo) campo->focus();
        return;
    }
    age = *valore;
    engine::settings().set_int(chiave_age, age);
    vaiAPrima();
}

void EtaEAdv::vaiAPrima() {
    engine::Engine::current().load_scene(scena_prima);
}

void EtaEAdv::reset() {
    age = 0;
    questo.reset();
}

}  // namespace pig::ui
