/*
 * Small behaviours that keep widgets in step with state held elsewhere. Most of them poll: they
 * compare the current language, value or name with what they last showed and touch the widget when
 * it differs. Finestra works on show and hide instead, remembering the focus it displaced and
 * handing it back. Widgets are reached through handles that are looked up at each use, so one that
 * has been destroyed is skipped.
 */
#include "app/comportamenti.hpp"

#include "app/navigazione.hpp"
#include "engine/engine.hpp"
#include "engine/settings.hpp"
#include "friends/comportamenti.hpp"
#include "log/log.hpp"
#include "texts/binders.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/nome_utente.hpp"
#include "texts/risorse_mancanti.hpp"
#include "texts/sfondi.hpp"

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
    // Set before the subscription, so that loading the stored value does not write it back to the
    // store.
    t->set_is_on(bell_on_turn(), false);
    token_ = t->on_value_changed.subscribe([](bool on) {
        // A store that cannot be written is logged and the switch keeps its new position; the
        // exception does not reach the toggle's event.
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

void AvvisoRisorse::start() {
    texts::RisorseMancanti::controlla();
    // Fills the line at once instead of leaving it to the next update.
    update();
}

void AvvisoRisorse::update() {
    auto* l = label_.get();
    if (!l) return;
    // The line is read from the texts only when what it says can have changed.
    std::optional<std::string> language;
    try {
        language = LeggiTesti::lingua_corrente();
    } catch (const std::exception&) {
    }
    const std::size_t missing = texts::RisorseMancanti::elenco().size();
    // The language is empty when it could not be read, which is a state of its own here.
    // impostazioni is not compared, so it has to be set before the line is first made.
    if (shown_ && shown_->first == language && shown_->second == missing) return;
    shown_.emplace(language, missing);
    l->text = texts::RisorseMancanti::avviso();
    // A missing resource takes precedence: the settings trouble is said only when that line came
    // back empty.
    if (!l->text.empty() || impostazioni == engine::SettingsTrouble::none) return;
    try {
        l->text = LeggiTesti::leggiRiga(impostazioni == engine::SettingsTrouble::not_saved
                                            ? texts::lines::settings_not_saved
                                            : texts::lines::settings_started_afresh);
    } catch (const std::exception&) {
        // No texts at all: the missing resource is said instead, and stderr has the rest.
    }
}

void NomiSfondi::refresh() {
    engine::Dropdown* d = sfondi_.get();
    if (!d) return;
    std::string language;
    try {
        language = LeggiTesti::lingua_corrente();
    } catch (const std::exception&) {
        return;
    }
    // The count also catches options added after the last pass, which have no caption yet.
    if (shown_language_ == language && d->captions.size() == d->options.size()) return;
    shown_language_ = language;
    d->captions.clear();
    for (const auto& name : d->options) {
        const auto scheme = texts::load_background(name);
        // A background that does not load keeps its file name as caption, so captions and options
        // stay aligned by index.
        d->captions.push_back(scheme ? scheme->title(language) : name);
    }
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
    // Recorded before the text is read, so a line that cannot be read is logged once per change
    // and not in each frame.
    shown_ = v;
    shown_language_ = language;
    try {
        label->text = LeggiTesti::leggiRiga(v ? on_ : off_);
    } catch (const std::exception& e) {
        log::log_error("{}: {}", game_object().name(), e.what());
    }
}

// Subscribes to the end of typing once, at the first showing with an input field in primo. The
// token then stays until on_destroy, so hiding and showing again does not subscribe twice.
void Finestra::segui() {
    // The field of a name window: when the player ends the typing, the OK is next.
    if (token_) return;
    if (auto* campo = dynamic_cast<engine::InputField*>(primo.get())) {
        campo_seguito_ = campo;
        const engine::Handle<Finestra> self(this);
        token_ = campo->on_end_edit.subscribe([self](const std::string&) {
            Finestra* f = self.get();
            if (!f || !f->game_object().active_in_hierarchy()) return;
            // Moves the focus only if nothing holds it, so a player who left the field for another
            // widget is not pulled to OK.
            if (auto* ok = f->dopo_testo.get(); ok && !f->engine().focus())
                f->engine().set_focus(ok);
        });
    }
}

void Finestra::on_enable() {
    segui();
    // A focus already inside the window is not recorded, since giving it back on hiding would
    // point at a hidden widget.
    if (!contiene_focus()) precedente_ = engine::Handle<engine::Behaviour>(engine().focus());
    if (engine::Behaviour* p = primo.get()) engine().set_focus(p);
}

// Walks from the focused widget's object up through its parents, so a widget at any depth in the
// window counts, as does one on the window's own object.
bool Finestra::contiene_focus() const {
    const engine::Behaviour* f = engine().focus();
    for (const engine::GameObject* o = f ? &f->game_object() : nullptr; o; o = o->parent())
        if (o == &game_object()) return true;
    return false;
}

void Finestra::on_disable() {
    // A focus that the window took, or that was dropped while it was up (a modal window drops
    // a focus outside it), goes back to where it was.
    if (engine().focus() && !contiene_focus()) return;
    // The earlier widget may have been destroyed, hidden or disabled meanwhile; the focus is then
    // cleared.
    engine::Behaviour* p = precedente_.get();
    engine().set_focus(p && p->is_active_and_enabled() ? p : nullptr);
}

void Finestra::on_destroy() {
    if (auto* campo = campo_seguito_.get(); campo && token_)
        campo->on_end_edit.unsubscribe(*token_);
    token_.reset();
}

// One frame with the connection up sets the count to zero and hides the line. After that it takes
// kSecondi, six real seconds without a connection, to show it again.
void AvvisoNessunServer::update() {
    if (VisualizzaSeConnesso::connessione_su()) {
        secondi = 0;
    } else {
        // Real time: a stopped game clock must not hide that nothing answers.
        secondi += engine().clock().unscaled_delta_time();
    }
    const bool mostra = secondi >= kSecondi;
    if (auto* a = avviso.get(); a && a->active_self() != mostra) a->set_active(mostra);
}

void StanzaScatto::on_enable() {
    // A room still alive is kept, so a second enable cannot build another beside it.
    if (stanza_.get() || !contenuto) return;
    stanza_ = engine::Handle<engine::GameObject>(&contenuto(game_object()));
}

void StanzaScatto::on_disable() {
    if (auto* s = stanza_.get()) engine().destroy(*s);
    // Cleared by hand so that the next showing builds a new room whatever the moment at which
    // destroy takes effect.
    stanza_ = {};
}

void Specchio::update() {
    engine::Label* d = destinazione.get();
    if (!d) return;
    std::string testo;
    for (const auto& s : sorgenti) {
        const engine::RichLabel* l = s.get();
        if (!l) continue;
        // The break is added only once there is text: "", "a", "b" gives two lines, while "a", "",
        // "b" keeps an empty line in the middle.
        if (!testo.empty()) testo += '\n';
        testo += l->text;
    }
    d->text = std::move(testo);
}

void SegueNomeUtente::update() {
    std::string nome = texts::UserNameSource::read();
    // visto_ starts without a value, so the first frame refreshes the binder even when the name is
    // empty.
    if (visto_ == nome) return;
    visto_ = std::move(nome);
    if (auto* b = game_object().get<LeggiNomeUtente>()) b->cambia_testi();
}

// Waits for the board to be seen active and then inactive. The focus is given once per showing,
// because visto_ is cleared before it is set.
void DopoPartita::update() {
    const engine::GameObject* c = cartellone.get();
    if (!c) return;
    if (c->active_self()) {
        visto_ = true;
        return;
    }
    if (!visto_) return;
    visto_ = false;
    if (engine::Button* b = indietro.get()) engine().set_focus(b);
}

}  // namespace pig::app
