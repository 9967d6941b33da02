// The reader of the localised text resources and its class-wide change-of-texts event, which
// tells every live text binder to read its text again.
#pragma once

#include <functional>

#include "engine/event.hpp"

class LeggiTesti {
public:
    using cambiaTesti = std::function<void()>;
    using Subscription = pig::engine::Event<>::Token;

    // The event; from the first use on it holds the no-op cambia_void, so it is never empty.
    static pig::engine::Event<>& cambia_testi();
    static Subscription subscribe(cambiaTesti handler) { return cambia_testi().subscribe(std::move(handler)); }
    static void unsubscribe(Subscription s) { cambia_testi().unsubscribe(s); }
    // Tells every binder to read its text again.
    static void cambia_lingua() { cambia_testi().raise(); }
    static void cambia_void() {}

    // Back to the state of a fresh run (tests).
    static void reset();
};
