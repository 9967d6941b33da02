/*
 * Keeps a drop-down, the stored difficulty and the option texts in step: waking fills the list and
 * selects the stored index, a later choice is saved at once, and a language change rewrites the
 * texts.
 */
#include "match_screen/scelta_difficolta.hpp"

#include "ai/difficolta.hpp"
#include "texts/leggi_testi.hpp"
#include "texts/righe.hpp"

void SceltaDifficolta::awake() {
    pig::engine::Dropdown* d = ddw_.get();
    if (!d) return;
    subscribe(make_handler());
    refresh_logged();
    d->set_value(static_cast<int>(Pig::difficolta_salvata()), false);
    // Subscribed after the stored value is selected, so loading it does not save it again. An
    // index other than that of esperto is saved as normale.
    token_ = d->on_value_changed.subscribe([](int v) {
        Pig::salva_difficolta(v == static_cast<int>(Pig::Difficolta::esperto)
                                  ? Pig::Difficolta::esperto
                                  : Pig::Difficolta::normale);
    });
}

void SceltaDifficolta::refresh() {
    pig::engine::Dropdown* d = ddw_.get();
    if (!d) return;
    const int kept = d->value();
    d->options = {LeggiTesti::leggiRiga(pig::texts::lines::expert_level_normal),
                  LeggiTesti::leggiRiga(pig::texts::lines::expert_level_expert)};
    d->set_value(kept, false);
}

void SceltaDifficolta::on_destroy() {
    if (auto* d = ddw_.get(); d && token_) d->on_value_changed.unsubscribe(*token_);
    token_.reset();
    TextBinder::on_destroy();
}
