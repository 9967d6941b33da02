// What every renderer reads off the scene the same way: a picture's tint, whether a widget is
// alive, the handle the controls press it through, and whether a label is a button's caption.
#pragma once

#include <cstdint>

#include "engine/game_object.hpp"
#include "engine/widgets.hpp"

namespace pig::frontends {

// A colour multiplied by a tint, channel by channel (white leaves it as it is).
inline engine::Color tint(engine::Color c, engine::Color by) {
    auto mul = [](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>((static_cast<int>(a) * b + 127) / 255);
    };
    return {mul(c.r, by.r), mul(c.g, by.g), mul(c.b, by.b), mul(c.a, by.a)};
}

inline bool usable(const engine::Behaviour* b) {
    return b && b->is_active_and_enabled();
}

// Renderers only read the scene; the handles they give out are for the controls, which press.
inline engine::Handle<engine::Behaviour> handle_of(const engine::Behaviour* b) {
    return engine::Handle<engine::Behaviour>(const_cast<engine::Behaviour*>(b));
}

// A label shown on a button (its own object's or a child's) is centred, like a caption.
inline bool in_button(const engine::GameObject& o) {
    if (o.get<engine::Button>()) return true;
    return o.parent() && o.parent()->get<engine::Button>();
}

}  // namespace pig::frontends
