#include "engine/widgets.hpp"

#include <algorithm>

#include "engine/engine.hpp"

namespace pig::engine {

bool Button::click() {
    if (!interactable || !alive()) return false;
    on_click.raise();
    return true;
}

void Dropdown::set_value(int v, bool notify) {
    const int last = options.empty() ? 0 : static_cast<int>(options.size()) - 1;
    v = std::clamp(v, 0, last);
    if (v == value_) return;
    value_ = v;
    if (notify && alive()) on_value_changed.raise(v);
}

const std::string* Dropdown::selected() const {
    if (value_ < 0 || value_ >= static_cast<int>(options.size())) return nullptr;
    return &options[static_cast<std::size_t>(value_)];
}

void Toggle::set_is_on(bool on, bool notify) {
    if (on == on_) return;
    on_ = on;
    if (notify && alive()) on_value_changed.raise(on);
}

bool Toggle::click() {
    if (!interactable || !alive()) return false;
    set_is_on(!on_);
    return true;
}

void InputField::focus() {
    engine().set_focus(this);
}

bool InputField::focused() const {
    return engine().focus() == this;
}

std::string utf8_encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

namespace {
// Number of code points in a UTF-8 text.
std::size_t code_points(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
}
}  // namespace

void InputField::receive_key(const KeyPress& key) {
    if (!interactable || !alive()) return;
    switch (key.key) {
        case Key::Character:
        case Key::Space: {
            const char32_t c = key.key == Key::Space ? U' ' : key.ch;
            if (c < 0x20 || c == 0x7F) return;
            if (character_limit > 0 &&
                code_points(text) >= static_cast<std::size_t>(character_limit))
                return;
            text += utf8_encode(c);
            on_value_changed.raise(text);
            break;
        }
        case Key::Backspace:
            if (text.empty()) return;
            // Drop the continuation bytes of the last character, then its lead byte.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty()) text.pop_back();
            on_value_changed.raise(text);
            break;
        case Key::Enter:
        case Key::Escape:
        case Key::Tab:
            engine().set_focus(nullptr);
            on_end_edit.raise(text);
            break;
        default:
            break;
    }
}

}  // namespace pig::engine
