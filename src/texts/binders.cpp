/*
 * Fills labels from the text resources, once at awake and, for the binders that subscribe, again
 * at each raise of the change event. Both routes go through refresh_logged, which calls the
 * virtual refresh and so the class's own cambia_testi. The single-label binders have their whole
 * text in hand before they write it, so a throwing lookup never leaves a label half filled.
 * on_destroy ends the subscription.
 */
#include "texts/binders.hpp"

#include <exception>
#include <vector>

#include "log/log.hpp"
#include "texts/nome_utente.hpp"
#include "texts/text_utils.hpp"

using pig::engine::GameObject;
using pig::engine::Handle;
using pig::engine::Label;
using pig::engine::RichLabel;

namespace pig::texts {

namespace {
// Turns an empty handle into an exception naming the object, which refresh_logged then logs. A
// template because Label and RichLabel binders share it.
template <class L>
L& label_or_fail(const Handle<L>& h, const pig::engine::Behaviour& b) {
    L* l = h.get();
    if (!l) throw MissingObjectError("no label on " + b.game_object().name());
    return *l;
}
}  // namespace

LeggiTesti::cambiaTesti TextBinder::make_handler() {
    // The handler holds a weak handle: a raise that started before this binder went away
    // never reaches into it.
    return [self = Handle<TextBinder>(this)] {
        if (TextBinder* b = self.get()) b->refresh_logged();
    };
}

void TextBinder::subscribe(const LeggiTesti::cambiaTesti& handler) {
    // One token is kept, so a second subscription is ignored: on_destroy could only undo one.
    if (subscription_) return;
    subscription_ = LeggiTesti::subscribe(handler);
}

void TextBinder::refresh_logged() {
    // Stops a failed refresh here, so it neither aborts awake nor travels into the event's raise.
    try {
        refresh();
    } catch (const std::exception& e) {
        pig::log::log_error("{}: text not shown: {}", game_object().name(), e.what());
    }
}

void TextBinder::on_destroy() {
    if (subscription_) LeggiTesti::unsubscribe(*subscription_);
    // With the token gone, subscribed() answers false and a later subscribe() takes effect again.
    subscription_.reset();
}

}  // namespace pig::texts

// --- LeggiTestiControlli ---

void LeggiTestiControlli::awake() {
    cmb_tx = make_handler();
    subscribe(cmb_tx);
    testo = game_object().get<Label>();
    refresh_logged();
}

void LeggiTestiControlli::cambia_testi() {
    std::string text;
    for (std::int32_t i = numeroRigaIniziale; i <= numeroRigaFinale; ++i) {
        // Tests the index, not whether text is empty, so an empty first line still gets its
        // newline and the line positions hold.
        if (i != numeroRigaIniziale) text += "\n";
        text += LeggiTesti::leggiRiga(nomeFile, i);
    }
    pig::texts::label_or_fail(testo, *this).text = std::move(text);
}

// --- LeggiTestiGenerici ---

std::string LeggiTestiGenerici::path_completo(const GameObject& g) {
    std::vector<const GameObject*> chain;
    // The walk goes from g up to the root, so the chain is innermost first and is read backwards
    // below: Label, Panel, Root gives "Root/Panel/Label".
    for (const GameObject* o = &g; o; o = o->parent()) chain.push_back(o);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += "/";
        path += (*it)->name();
    }
    return path;
}

void LeggiTestiGenerici::awake() {
    cambiaTesti_callback = make_handler();
    subscribe(cambiaTesti_callback);
    testo = game_object().get<Label>();
    refresh_logged();
}

void LeggiTestiGenerici::cambia_testi() {
    // One line per label at every language change: diagnostic only.
    if (pig::log::debug_enabled()) pig::log::log_debug("{}", path_completo(game_object()));
    std::string line = LeggiTesti::leggiRiga(nomeFile, numeroRiga);
    Label& l = pig::texts::label_or_fail(testo, *this);
    l.text = std::move(line);
    if (maiuscolo) l.text = pig::texts::to_upper(l.text);
}

// --- LeggiTestiGenericiRicchi ---

void LeggiTestiGenericiRicchi::awake() {
    testo = game_object().get<RichLabel>();
    // refresh_logged swallows the failure of a first lookup, so the subscription below still
    // happens and the next raise can fill the label.
    refresh_logged();
    cambiaTesti_callback = make_handler();
    subscribe(cambiaTesti_callback);
}

void LeggiTestiGenericiRicchi::cambia_testi() {
    std::string line = LeggiTesti::leggiRiga(nomeFile, numeroRiga);
    RichLabel& l = pig::texts::label_or_fail(testo, *this);
    l.text = std::move(line);
    if (maiuscolo) l.text = pig::texts::to_upper(l.text);
}

// --- LeggiTestiMenu ---

void LeggiTestiMenu::awake() {
    for (std::size_t k = 0; k < voci.size(); ++k) {
        // Only direct children are compared by name, and the first match wins; the label itself
        // may sit deeper. An entry without one is logged here and keeps an empty handle.
        const GameObject* entry = nullptr;
        for (const auto& c : game_object().children())
            if (c->name() == voci[k]) {
                entry = c.get();
                break;
            }
        testi[k] = entry ? entry->get_in_children<Label>() : nullptr;
        if (!testi[k])
            pig::log::log_error("{}: no menu label for {}", game_object().name(), voci[k]);
    }
    subscribe(make_handler());
    refresh_logged();
}

void LeggiTestiMenu::cambia_testi() {
    for (std::size_t k = 0; k < testi.size(); ++k) {
        // Captions follow the order of voci: k = 2 is "Riprendi" and reads menu_first_entry + 2.
        // Each is written as soon as it is read, so a throw leaves the later captions as they
        // were.
        std::string line =
            LeggiTesti::leggiRiga(pig::texts::sections::menu, pig::texts::lines::menu_first_entry +
                                                                  static_cast<std::int32_t>(k));
        // An empty handle is skipped rather than thrown on, so one absent entry does not stop the
        // others.
        if (Label* l = testi[k].get()) l->text = std::move(line);
    }
}

// --- LeggiTestoCompleto ---

void LeggiTestoCompleto::awake() {
    subscribe(make_handler());
    testo = game_object().get<Label>();
    refresh_logged();
}

void LeggiTestoCompleto::cambia_testi() {
    std::string text = LeggiTesti::leggiTesto(nomeFile);
    pig::texts::label_or_fail(testo, *this).text = std::move(text);
}

// --- user-name binders ---

namespace {
std::string user_name_text(bool offline) {
    return offline ? LeggiTesti::leggiRiga(pig::texts::lines::local_player_name)
                   : pig::texts::UserNameSource::read();
}
}  // namespace

void LeggiNomeUtente::awake() {
    testo = game_object().get<Label>();
    refresh_logged();
}

void LeggiNomeUtente::cambia_testi() {
    std::string name = user_name_text(giocatoreSingolo);
    pig::texts::label_or_fail(testo, *this).text = std::move(name);
}

void LeggiNomeUtenteRicco::awake() {
    subscribe(make_handler());
    refresh_logged();
}

void LeggiNomeUtenteRicco::cambia_testi() {
    std::string name = user_name_text(mono);
    // Looked up at every refresh, not in awake, so a rich label added or replaced later is still
    // found.
    testo = game_object().get<RichLabel>();
    pig::texts::label_or_fail(testo, *this).text = std::move(name);
}
