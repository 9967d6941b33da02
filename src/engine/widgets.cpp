/*
 * Changes the state of dropdowns, toggles and text fields, storing the new value before raising
 * the event so that a handler reading the widget sees it. Presses and keys are refused while a
 * widget is not interactable or not alive, whereas the setters still store a value then and hold
 * back only the event on a dead one. The text field keeps its caret as a byte offset, which
 * receive_key first passes through caret(), so that each edit starts on a code point boundary.
 */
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
    // An empty list gives the range 0 to 0, which keeps the clamp's bounds in order. With three
    // options 7 becomes 2, and if 2 was already selected nothing is raised.
    const int last = options.empty() ? 0 : static_cast<int>(options.size()) - 1;
    v = std::clamp(v, 0, last);
    if (v == value_) return;
    value_ = v;
    if (notify && alive()) on_value_changed.raise(v);
}

const std::string* Dropdown::selected() const {
    // The options can be changed after a value was set, so the index is checked again here; an
    // empty list gives null.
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
    // The largest offset stands for the end: caret() cuts it to the text's size at each reading.
    caret_ = std::string::npos;
    engine().set_focus(this);
}

bool InputField::focused() const {
    return engine().focus() == this;
}

// The range of c picks the length, and each byte after the first carries six bits: U+20AC gives E2
// 82 AC. Values from 0x110000 up give an empty string.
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

bool continuation(char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}

// Number of code points in a UTF-8 text.
std::size_t code_points(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return !continuation(ch); }));
}

std::size_t previous_start(const std::string& s, std::size_t at) {
    if (at == 0) return 0;
    // Stepping back before the scan leaves the current code point: in "aé", three bytes long,
    // offset 3 gives 1.
    --at;
    while (at > 0 && continuation(s[at])) --at;
    return at;
}

std::size_t next_start(const std::string& s, std::size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && continuation(s[at])) ++at;
    return at;
}

}  // namespace

std::size_t InputField::caret() const {
    std::size_t at = std::min(caret_, text.size());
    while (at > 0 && at < text.size() && continuation(text[at])) --at;
    return at;
}

void InputField::set_caret(std::size_t byte_offset) {
    caret_ = byte_offset;
    caret_ = caret();
}

void InputField::receive_key(const KeyPress& key) {
    if (!interactable || !alive()) return;
    const std::size_t at = caret();
    switch (key.key) {
        case Key::Character:
        case Key::Space: {
            const char32_t c = key.key == Key::Space ? U' ' : key.ch;
            if (c == U'\n' || c == U'\r') {  // a pasted line ends where a typed Enter would
                engine().set_focus(nullptr);
                on_end_edit.raise(text);
                return;
            }
            // Control characters, surrogates and values beyond Unicode are dropped, so they never
            // reach the encoder.
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0x10FFFF ||
                (c >= 0xD800 && c < 0xE000))
                return;
            // The limit counts code points, not bytes, so "é" uses one place; zero or less means
            // no limit.
            if (character_limit > 0 &&
                code_points(text) >= static_cast<std::size_t>(character_limit))
                return;
            const std::string bytes = utf8_encode(c);
            text.insert(at, bytes);
            caret_ = at + bytes.size();
            on_value_changed.raise(text);
            break;
        }
        case Key::Backspace: {
            if (at == 0) return;
            const std::size_t from = previous_start(text, at);
            text.erase(from, at - from);
            caret_ = from;
            on_value_changed.raise(text);
            break;
        }
        case Key::Delete: {
            if (at >= text.size()) return;
            text.erase(at, next_start(text, at) - at);
            caret_ = at;
            on_value_changed.raise(text);
            break;
        }
        case Key::Left:
            caret_ = previous_start(text, at);
            break;
        case Key::Right:
            caret_ = next_start(text, at);
            break;
        case Key::Home:
            caret_ = 0;
            break;
        case Key::End:
            caret_ = text.size();
            break;
        case Key::Enter:
        case Key::Tab:
            // The focus is dropped before the handlers run, so one that focuses another field is
            // not undone here.
            engine().set_focus(nullptr);
            on_end_edit.raise(text);
            break;
        case Key::Escape:
            engine().set_focus(nullptr);
            break;
        default:
            break;
    }
}

}  // namespace pig::engine
