#include "app/comportamenti.hpp"

#include "app/navigazione.hpp"
#include "engine/settings.hpp"
#include "log/log.hpp"
#include "texts/leggi_testi.hpp"

namespace pig::app {

bool bell_on_turn() {
    return engine::settings().get_int(kBellSetting, 0) != 0;
}

void Avvio::start() {
    Navigation::vaiAPrima();
}

void BellOption::awake() {
    engine::Toggle* t = toggle_.get();
    if (!t) return;
    t->set_is_on(bell_on_turn(), false);
    token_ = t->on_value_changed.subscribe([](bool on) {
        try {
            engine::settings().set_int(kBellSetting, on ? 1 : 0);
            engine::settings().save();
        } catch (const std::exception& e) {
            log::log_error("bell option not stored: {}", e.what());
        }
    });
}

void BellOption::on_destroy() {
    if (engine::Toggle* t = toggle_.get(); t && token_) t->on_value_changed.unsubscribe(*token_);
    token_.reset();
}

void StateCaption::refresh() {
    engine::Label* label = label_.get();
    if (!label || !value_) return;
    const bool v = value_();
    std::string language;
    try {
        language = LeggiTesti::lingua_corrente();
    } catch (const std::exception&) {
        // No language yet: nothing to show.
        return;
    }
    if (shown_ == v && shown_language_ == language) return;
    shown_ = v;
    shown_language_ = language;
    try {
        label->text = LeggiTesti::leggiRiga(v ? on_ : off_);
    } catch (const std::exception& e) {
        log::log_error("{}: {}", game_object().name(), e.what());
    }
}

}  // namespace pig::app
