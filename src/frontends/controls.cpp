/*
 * Turns keys and clicks into focus changes, widget presses and injected input, using the targets
 * of the last drawn frame. set_targets must run after each drawing, since focus, hit tests and
 * stepping all read the list it stores. The engine owns the focus; here it is only matched against
 * that list, and a focused text field takes the editing keys before other meanings are tried.
 * Widgets may vanish between frames, so handles are resolved again at each use.
 */
#include "frontends/controls.hpp"

#include <algorithm>

#include "engine/widgets.hpp"

namespace pig::frontends {

using engine::Behaviour;

// The pointer leads into targets_, so it lasts only until the next set_targets. A focused widget
// that the frame did not show gives null.
const Interactive* Controls::focused() const {
    const Behaviour* f = engine_.focus();
    if (!f) return nullptr;
    for (const auto& t : targets_)
        if (t.item.widget.get() == f) return &t.item;
    return nullptr;
}

void Controls::set_targets(const Targets& targets, CellSize size,
                           const engine::GameObject* window) {
    targets_ = targets;
    size_ = size;
    const engine::Handle<engine::GameObject> now(const_cast<engine::GameObject*>(window));
    // Only a change of window moves the focus to a field; on later frames of the same window the
    // player's own choice stays.
    const bool newly_shown = window && now != window_;
    window_ = now;
    if (!window) return;
    if (newly_shown) {
        for (const auto& t : targets_)
            if (t.item.kind == Interactive::Kind::input && t.item.widget) {
                static_cast<engine::InputField*>(t.item.widget.get())->focus();
                return;
            }
    }
    // Reached only with a window shown, so without one a focus outside the targets is kept.
    if (engine_.focus() && !focused()) engine_.set_focus(nullptr);
}

bool Controls::typing() const {
    const Interactive* f = focused();
    return f && f->kind == Interactive::Kind::input;
}

engine::GameObject* find_object(const engine::Engine& engine, std::string_view name) {
    const auto slash = name.find('/');
    if (slash == std::string_view::npos) return engine.find(name);
    const auto root_name = name.substr(0, slash);
    // The name is split at the first slash, so "Partita/Tira" looks for "Tira" under the root
    // "Partita". The first root of that name not awaiting destruction decides, even when the rest
    // is not found in it.
    for (const auto& root : engine.roots())
        if (!root->destroy_pending() && root->name() == root_name)
            return root->find(name.substr(slash + 1));
    return nullptr;
}

bool Controls::press_named(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        engine::GameObject* o = find_object(engine_, name);
        if (!o) continue;
        auto* b = o->get<engine::Button>();
        if (!b) continue;
        if (window_.get()) {
            const bool reachable =
                std::any_of(targets_.begin(), targets_.end(),
                            [b](const auto& t) { return t.item.widget.get() == b; });
            // A button outside the window's targets ends the search, and later names are not
            // tried. Without a window the button need not be among the targets.
            if (!reachable) return false;
        }
        return b->click();
    }
    return false;
}

void Controls::tap() {
    engine_.input().inject_pointer_down();
}

void Controls::activate(const Interactive& target) {
    Behaviour* w = target.widget.get();
    // The target comes from an earlier frame, so its widget may since have been destroyed or
    // disabled. The casts below rely on kind matching the widget's real type.
    if (!w || !w->is_active_and_enabled()) return;
    switch (target.kind) {
        case Interactive::Kind::button:
            static_cast<engine::Button*>(w)->click();
            break;
        case Interactive::Kind::toggle:
            static_cast<engine::Toggle*>(w)->click();
            break;
        case Interactive::Kind::dropdown: {
            auto* dd = static_cast<engine::Dropdown*>(w);
            if (!dd->interactable || dd->options.empty()) break;
            const int n = static_cast<int>(dd->options.size());
            // Pressing steps forward and wraps: with 3 options, value 2 goes to 0.
            dd->set_value((dd->value() + 1) % n);
            break;
        }
        case Interactive::Kind::input:
            static_cast<engine::InputField*>(w)->focus();
            break;
    }
}

void Controls::enter() {
    if (typing()) {
        engine_.input().inject_key(engine::Key::Enter);
        return;
    }
    if (const Interactive* f = focused()) {
        const Interactive copy = *f;  // pressing may change the targets
        activate(copy);
        return;
    }
    tap();
}

void Controls::move_focus(int step) {
    if (targets_.empty()) return;
    const int n = static_cast<int>(targets_.size());
    int at = -1;
    const Behaviour* f = engine_.focus();
    for (int i = 0; i < n; ++i)
        if (targets_[static_cast<std::size_t>(i)].item.widget.get() == f) at = i;
    // With no focused target, forward starts at the first and backward at the last. Adding n keeps
    // the remainder from being negative: with 4 targets, -1 from index 0 gives (-1 + 4) % 4 = 3.
    int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    engine_.set_focus(targets_[static_cast<std::size_t>(next)].item.widget.get());
}

void Controls::field_key(engine::Key key) {
    if (typing()) engine_.input().inject_key(key);
}

void Controls::left() {
    if (typing()) {
        engine_.input().inject_key(engine::Key::Left);
        return;
    }
    change(-1);
}

void Controls::right() {
    if (typing()) {
        engine_.input().inject_key(engine::Key::Right);
        return;
    }
    change(+1);
}

void Controls::change(int step) {
    const Interactive* f = focused();
    if (f && f->kind == Interactive::Kind::dropdown) {
        auto* dd = static_cast<engine::Dropdown*>(f->widget.get());
        if (dd && dd->interactable && !dd->options.empty()) {
            const int n = static_cast<int>(dd->options.size());
            dd->set_value(((dd->value() + step) % n + n) % n);
        }
        // Returns even when the drop-down cannot change, so the arrow does not carry the focus
        // away from it.
        return;
    }
    if (f && f->kind == Interactive::Kind::toggle) {
        auto* tg = static_cast<engine::Toggle*>(f->widget.get());
        if (tg && tg->interactable) tg->click();
        return;
    }
    if (f && f->kind == Interactive::Kind::button && changes_value(*f)) {
        activate(*f);
        return;
    }
    move_focus(step);
}

void Controls::back() {
    if (on_back_) on_back_();
}

bool Controls::changes_value(const Interactive& target) const {
    const Behaviour* w = target.widget.get();
    if (!w) return false;
    return std::any_of(bindings_.change.begin(), bindings_.change.end(), [&](const auto& name) {
        // Objects are compared, not names: another object with the same name does not match unless
        // the search finds it first.
        return find_object(engine_, name) == &w->game_object();
    });
}

void Controls::escape() {
    if (typing()) {
        engine_.input().inject_key(engine::Key::Escape);
        return;
    }
    // A window's focused button is no reason to stay: Escape is the window's No.
    if (engine_.focus() && !window_.get()) {
        engine_.set_focus(nullptr);
        return;
    }
    if (on_back_) on_back_();
}

void Controls::click(int col, int row) {
    // The pointer press goes in before the hit test, so a click on an empty cell still counts as a
    // tap.
    engine_.input().inject_pointer_down(cell_to_canvas(col, row, size_));
    const auto hit = hit_test(targets_, col, row);
    if (!hit) return;
    if (hit->kind != Interactive::Kind::input) {
        // A widget pressed with the pointer keeps the focus only while it is a text field.
        if (engine_.focus() && typing()) engine_.set_focus(nullptr);
    }
    activate(*hit);
}

void Controls::character(char32_t c) {
    if (c == U' ') {
        engine_.input().inject_key(engine::Key::Space);
        return;
    }
    engine_.input().inject_char(c);
}

void Controls::backspace() {
    // Unlike the caret keys, this is passed on whether or not a text field has the focus.
    engine_.input().inject_key(engine::Key::Backspace);
}

}  // namespace pig::frontends
