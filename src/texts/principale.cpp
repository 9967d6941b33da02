/*
 * Subscribes LeggiTesti's cambia_void to language changes on creation and unsubscribes it on
 * destruction.
 */
#include "texts/principale.hpp"

void Principale::awake() {
    cambiaTesti_void = &LeggiTesti::cambia_void;
    subscription_ = LeggiTesti::subscribe(cambiaTesti_void);
}

void Principale::on_destroy() {
    if (subscription_) LeggiTesti::unsubscribe(*subscription_);
    subscription_.reset();
}
