#include "screen_actions/variabili_globali.hpp"

void VariabiliGlobaliBase::reset() {
    questoBase.reset();
    loggato = loggato_con::none;
    idLogin.clear();
    tipo_login = 0;
}

void VariabiliGlobali::reset() {
    questo.reset();
    VariabiliGlobaliBase::reset();
}

void VariabiliGlobali::crea() {
    questo = this;
    interrompi = std::make_unique<InterrompiAzioni>();
    questoBase = this;
}

void Principale::awake() {
    cambiaTesti_void = &LeggiTesti::cambia_void;
    subscription_ = LeggiTesti::subscribe(cambiaTesti_void);
}

void Principale::on_destroy() {
    if (subscription_) LeggiTesti::unsubscribe(*subscription_);
    subscription_.reset();
}
