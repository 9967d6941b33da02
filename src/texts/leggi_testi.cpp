#include "texts/leggi_testi.hpp"

namespace {
pig::engine::Event<>& make_event() {
    static pig::engine::Event<> event;
    return event;
}
}  // namespace

pig::engine::Event<>& LeggiTesti::cambia_testi() {
    static const bool seeded = [] {
        make_event().subscribe(&LeggiTesti::cambia_void);
        return true;
    }();
    (void)seeded;
    return make_event();
}

void LeggiTesti::reset() {
    cambia_testi().clear();
    cambia_testi().subscribe(&LeggiTesti::cambia_void);
}
