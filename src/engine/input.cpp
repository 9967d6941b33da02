/*
 * Searches the current frame's keys, queues pointer presses and ends pointer captures.
 */
#include "engine/input.hpp"

#include <algorithm>

namespace pig::engine {

bool Input::key_pressed(Key k) const {
    return std::any_of(keys_.begin(), keys_.end(), [k](const KeyPress& p) { return p.key == k; });
}

bool Input::char_pressed(char32_t c) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [c](const KeyPress& p) { return p.key == Key::Character && p.ch == c; });
}

void Input::inject_pointer_down(std::optional<Vec2> position) {
    pending_pointer_down_ = true;
    // Without a position, the one known so far stays.
    if (position) pending_pointer_position_ = position;
    dirty_ = true;
}

void Input::release_pointer() {
    if (captures_ == 0) return;
    // Captures nest: only the last release drops the press and holds back touches still down.
    if (--captures_ == 0) {
        pointer_down_ = false;
        touches_held_ = touches_ > 0;
    }
}

}  // namespace pig::engine
