/*
 * Turns what curses reports for a key press into a command, and recognises the few sequences after
 * an Escape that are not keys. Neither function keeps state. A caller that gets `partial` can
 * gather one more character and ask again with the longer text.
 */
#include "frontends/keys.hpp"

#include <curses.h>

namespace pig::frontends {

KeyCommand translate_key(bool is_key_code, std::uint32_t ch, bool typing) {
    if (is_key_code) {
        switch (ch) {
            case KEY_UP:
            // Shift-Tab, the counterpart of the plain Tab that gives `next` below.
            case KEY_BTAB:
                return {Command::previous};
            case KEY_DOWN:
                return {Command::next};
            case KEY_LEFT:
                return {Command::left};
            case KEY_RIGHT:
                return {Command::right};
            case KEY_ENTER:
                return {Command::enter};
            case KEY_BACKSPACE:
                return {Command::backspace};
            case KEY_HOME:
                return {Command::home};
            case KEY_END:
                return {Command::end};
            case KEY_DC:
                return {Command::delete_forward};
            case KEY_RESIZE:
                return {Command::resize};
            case KEY_MOUSE:
                return {Command::mouse};
            default:
                return {Command::none};
        }
    }
    switch (ch) {
        case '\n':
        case '\r':
            return {Command::enter};
        case '\t':
            return {Command::next};
        case 27:
            return {Command::escape};
        // Terminals differ in what Backspace sends: DEL (127) or Ctrl-H (8), when curses does not
        // report it as a key code.
        case 127:
        case 8:
            return {Command::backspace};
        default:
            break;
    }
    // Other control characters and values past the last Unicode code point stop here, before
    // `typing` is looked at, so they never become text.
    if (ch < 0x20 || ch == 0x7F || ch > 0x10FFFF) return {Command::none};
    // In a text field r, h, q and space are plain text. Enter, Tab, Escape and Backspace were
    // handled above, so they stay commands there too.
    if (typing) return {Command::character, ch};
    switch (ch) {
        case 'r':
        case 'R':
            return {Command::roll};
        case 'h':
        case 'H':
            return {Command::hold};
        case ' ':
            return {Command::tap};
        case 'q':
        case 'Q':
            return {Command::back};
        default:
            return {Command::character, ch};
    }
}

EscapeSequence match_escape_sequence(std::u32string_view after_escape) {
    struct Known {
        std::u32string_view text;
        EscapeSequence kind;
    };
    static constexpr Known kKnown[] = {{U"[200~", EscapeSequence::paste_start},
                                       {U"[201~", EscapeSequence::paste_end},
                                       {U"[I", EscapeSequence::focus_in},
                                       {U"[O", EscapeSequence::focus_out}};
    // "[20" begins both paste markers and gives `partial`; "[2x" begins none and gives `none`, as
    // does an empty text.
    bool prefix = false;
    for (const auto& k : kKnown) {
        // No known text begins another, so a full match is final and the table's order does not
        // matter.
        if (after_escape == k.text) return k.kind;
        if (!after_escape.empty() && k.text.substr(0, after_escape.size()) == after_escape)
            prefix = true;
    }
    return prefix ? EscapeSequence::partial : EscapeSequence::none;
}

}  // namespace pig::frontends
