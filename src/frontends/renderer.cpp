/*
 * Paints the engine's active objects into a cell buffer by one recursive walk, and gathers on the
 * same walk the targets that can be pressed. The draw call resets the per-frame state, resolves
 * the shown windows, walks the roots and then drops the targets recorded before the top window.
 * Each object turns its rectangle into a frame for its children and into cells for its own
 * picture, widget chrome and text. Since later writes cover earlier ones, the drawing order is
 * also the stacking order, and the target list follows it.
 */
#include "frontends/renderer.hpp"

#include <algorithm>

#include "frontends/controls.hpp"
#include "frontends/text.hpp"
#include "frontends/widget_reading.hpp"
#include "log/log.hpp"

namespace pig::frontends {

using engine::Behaviour;
using engine::Color;
using engine::GameObject;

// Below 5 by 3 cells a border and pips have no room, so a centred digit stands in; a face outside
// 1 to 9 shows as a question mark there, and one outside 1 to 6 in the large form.
void draw_die(CellBuffer& out, const CellRect& cells, int face, Color body, Color pips) {
    out.fill(cells, body);
    const Style pip{pips, true};
    const int w = cells.width, h = cells.height;
    if (w < 5 || h < 3) {
        const char32_t digit = face >= 1 && face <= 9 ? static_cast<char32_t>(U'0' + face) : U'?';
        out.put(cells.col + (w - 1) / 2, cells.row + (h - 1) / 2, std::u32string(1, digit), pip);
        return;
    }
    // Border.
    const Style edge{pips};
    std::u32string top(static_cast<std::size_t>(w), U'─');
    std::u32string bottom = top;
    top.front() = U'┌';
    top.back() = U'┐';
    bottom.front() = U'└';
    bottom.back() = U'┘';
    out.put(cells.col, cells.row, top, edge);
    out.put(cells.col, cells.row + h - 1, bottom, edge);
    for (int y = cells.row + 1; y < cells.row + h - 1; ++y) {
        out.put(cells.col, y, U"│", edge);
        out.put(cells.col + w - 1, y, U"│", edge);
    }
    const int iw = w - 2, ih = h - 2;
    const int x0 = cells.col + 1, y0 = cells.row + 1;
    // Pip positions inside the border, mirrored left and right: a die 9 cells wide has iw 7 and
    // columns 1, 3 and 5; one 5 high has ih 3 and rows 0, 1 and 2.
    const int cols[3] = {iw / 4, (iw - 1) / 2, iw - 1 - iw / 4};
    const int rows[3] = {0, (ih - 1) / 2, ih - 1};
    if (face < 1 || face > 6) {
        out.put(x0 + (iw - 1) / 2, y0 + (ih - 1) / 2, U"?", pip);
        return;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (die_pip(face, r, c)) out.put(x0 + cols[c], y0 + rows[r], U"●", pip);
}

// The loop drops code points from the left until the rest before the caret plus one cell fits: ten
// single-cell characters with the caret at 10 and width 5 give first 6 and caret_col 4. A caret
// past the end is clamped, and a width of 1 or less returns zeros.
FieldView field_view(std::u32string_view text, std::size_t caret, int width) {
    caret = std::min(caret, text.size());
    FieldView v;
    if (width <= 1) return v;
    // Scroll left until the text before the caret, and the caret's own cell, fit.
    auto span = [&](std::size_t from) { return cell_width(text.substr(from, caret - from)); };
    while (v.first < caret && span(v.first) + 1 > width) ++v.first;
    v.caret_col = span(v.first);
    return v;
}

void SceneRenderer::draw(const engine::Engine& engine, CellBuffer& out) {
    out.clear(theme_.background);
    targets_.clear();
    shown_windows_.clear();
    for (const auto& name : windows_)
        if (const GameObject* w = find_object(engine, name); w && w->active_in_hierarchy())
            shown_windows_.push_back(w);
    // The walk sets these only when it meets a shown window, so last frame's window must be
    // forgotten first.
    top_window_ = {};
    top_window_first_target_ = 0;
    const Frame canvas = canvas_frame();
    const Behaviour* focus = engine.focus();
    for (const auto& root : engine.roots()) draw_object(*root, canvas, out, focus);
    // What lies under the top window cannot be reached while it is shown.
    if (top_window_)
        targets_.erase(targets_.begin(),
                       targets_.begin() + static_cast<std::ptrdiff_t>(top_window_first_target_));
}

// Wraps to the width of the cells and centres the block vertically; the height is no limit. Three
// lines in a height of 1 start one row above it, while two lines start on it, as the division
// rounds towards zero.
void SceneRenderer::draw_text(const std::string& text, const Style& style, const CellRect& cells,
                              bool centred, CellBuffer& out) const {
    if (text.empty() || cells.width <= 0) return;
    const auto lines = wrap(decode_utf8(text), cells.width);
    const int n = static_cast<int>(lines.size());
    // Lines that do not fit spill over above and below alike.
    const int first = cells.row + (cells.height - n) / 2;
    for (int i = 0; i < n; ++i) {
        const auto line = fit(lines[static_cast<std::size_t>(i)], cells.width);
        const int w = cell_width(line);
        const int col = centred ? cells.col + (cells.width - w) / 2 : cells.col;
        out.put(col, first + i, line, style, cells.col, cells.col + cells.width);
    }
}

void SceneRenderer::draw_image(const engine::Image& image, const CellRect& cells, CellBuffer& out) {
    if (image.color.a == 0) return;  // fully transparent: nothing to see
    if (image.sprite.empty()) {
        out.fill(cells, image.color);
        return;
    }
    const SpriteLook* look = sprites_.find(image.sprite);
    if (!look) {
        // The insert succeeds only the first time for a name, so a missing picture is logged once
        // and not on every frame.
        if (reported_missing_.insert(image.sprite).second)
            log::log_error("terminal: no look for picture {}; it is drawn blank", image.sprite);
        out.blank(cells);
        return;
    }
    switch (look->kind) {
        case SpriteLook::Kind::fill:
            out.fill(cells, tint(look->color, image.color));
            break;
        case SpriteLook::Kind::die:
            draw_die(out, cells, look->face, tint(look->color, image.color), theme_.die_pips);
            break;
        case SpriteLook::Kind::glyphs:
            // Blanked first because the text may cover only some of the cells, and what lay
            // beneath would show around it.
            out.blank(cells);
            draw_text(look->text, Style{tint(look->color, image.color)}, cells, true, out);
            break;
    }
}

// An inactive object returns before its children, which hides the whole subtree. Targets are
// pushed before the children are drawn, so a child's target comes later in the list and wins a hit
// test over its parent's.
void SceneRenderer::draw_object(const GameObject& o, const Frame& parent, CellBuffer& out,
                                const Behaviour* focus) {
    if (!o.active_self() || o.destroy_pending()) return;
    // Objects arrive in drawing order, so a later shown window replaces an earlier one; the list
    // size at this moment marks where its own targets begin.
    if (std::find(shown_windows_.begin(), shown_windows_.end(), &o) != shown_windows_.end()) {
        top_window_ = engine::Handle<GameObject>(const_cast<GameObject*>(&o));
        top_window_first_target_ = targets_.size();
    }
    const Frame frame = child_frame(parent, o.rect());
    const Box box = frame.canvas();
    const CellSize size = out.size();
    // A picture may round to no cells at all, while text, chrome and targets use text_cells, which
    // keep at least one row and column.
    const CellRect cells = to_cells(box, size, false);
    const CellRect text_cells = to_cells(box, size, true);

    // Pictures first, then the widgets' chrome, then texts on top.
    const auto* image = o.get<engine::Image>();
    if (usable(image)) draw_image(*image, cells, out);
    const bool has_image = image != nullptr;
    const Behaviour* interactive = nullptr;
    bool can_press = true;
    const int mid = text_cells.row + (text_cells.height - 1) / 2;

    if (const auto* button = o.get<engine::Button>(); usable(button)) {
        interactive = button;
        can_press = button->interactable;
        if (!has_image && text_cells.width >= 4) {
            out.put(text_cells.col, mid, U"[", Style{theme_.text});
            out.put(text_cells.col + text_cells.width - 1, mid, U"]", Style{theme_.text});
        }
        if (can_press)
            targets_.push_back(Target<Interactive>{
                clip(text_cells, size), Interactive{handle_of(button), Interactive::Kind::button}});
    }
    if (const auto* dd = o.get<engine::Dropdown>(); usable(dd)) {
        interactive = dd;
        can_press = dd->interactable;
        const std::string* sel = dd->selected();
        // Captions replace the option texts only when there is one per option; otherwise value()
        // could index past their end.
        if (sel && dd->captions.size() == dd->options.size())
            sel = &dd->captions[static_cast<std::size_t>(dd->value())];
        std::string caption = "◀ " + (sel ? *sel : std::string()) + " ▶";
        draw_text(caption, Style{theme_.text}, CellRect{text_cells.col, mid, text_cells.width, 1},
                  true, out);
        if (can_press)
            targets_.push_back(Target<Interactive>{
                clip(text_cells, size), Interactive{handle_of(dd), Interactive::Kind::dropdown}});
    }
    if (const auto* tg = o.get<engine::Toggle>(); usable(tg)) {
        interactive = tg;
        can_press = tg->interactable;
        out.put(text_cells.col, mid, tg->is_on() ? U"[x]" : U"[ ]", Style{theme_.text, true},
                text_cells.col, text_cells.col + std::max(3, text_cells.width));
        if (can_press)
            targets_.push_back(Target<Interactive>{
                clip(text_cells, size), Interactive{handle_of(tg), Interactive::Kind::toggle}});
    }
    if (const auto* field = o.get<engine::InputField>(); usable(field)) {
        interactive = field;
        can_press = field->interactable;
        const bool focused = focus == field;
        const bool empty = field->text.empty();
        Style st{theme_.text};
        const CellRect line{text_cells.col, mid, text_cells.width, 1};
        if (!focused) {
            st.dim = empty;
            draw_text(empty ? field->placeholder : field->text, st, line, false, out);
        } else {
            // One line scrolled to keep the caret in view; the caret is an underscore at the end
            // and the character under it drawn the other way round elsewhere.
            const std::u32string text = decode_utf8(field->text);
            // The field's caret counts bytes and field_view counts code points, so the text before
            // it is decoded and counted: after a two-byte é, 2 becomes 1.
            const std::size_t caret = decode_utf8(field->text.substr(0, field->caret())).size();
            const FieldView view = field_view(text, caret, line.width);
            out.put(line.col, line.row, std::u32string_view(text).substr(view.first), st, line.col,
                    line.col + line.width);
            caret_cell_ = CellRect{line.col + view.caret_col, line.row, 1, 1};
            if (caret >= text.size()) out.put(caret_cell_.col, line.row, U"_", st);
        }
        if (can_press)
            targets_.push_back(Target<Interactive>{
                clip(text_cells, size), Interactive{handle_of(field), Interactive::Kind::input}});
    }

    const bool centred = in_button(o);
    if (const auto* label = o.get<engine::Label>(); usable(label)) {
        Style st{label->color};
        st.bold = label->font_size >= 30;
        draw_text(label->text, st, text_cells, centred, out);
    }
    if (const auto* rich = o.get<engine::RichLabel>(); usable(rich)) {
        Style st{rich->color};
        st.bold = rich->bold;
        st.strike = rich->strikethrough;
        draw_text(rich->text, st, text_cells, centred, out);
    }

    for (const auto& child : o.children()) draw_object(*child, frame, out, focus);

    // After the children, so that a button's caption is highlighted with it.
    if (interactive) {
        if (interactive == focus) out.restyle(text_cells, true, false);
        if (!can_press) out.restyle(text_cells, false, true);
        // Runs after the whole field is reversed, so that the caret's cell stands out from it;
        // clearing the cell keeps a widget focused in a later frame from inverting a stale one.
        if (interactive == focus && caret_cell_.width > 0) {
            out.invert(caret_cell_);
            caret_cell_ = {};
        }
    }
}

}  // namespace pig::frontends
