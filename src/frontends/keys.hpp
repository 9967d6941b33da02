// Terminal key codes to the player's commands. Pure, so the key map is tested without a terminal.
#pragma once

#include <cstdint>
#include <string_view>

namespace pig::frontends {

enum class Command {
    none,
    roll,
    hold,
    tap,
    enter,
    next,
    previous,
    left,
    right,
    back,
    escape,
    backspace,
    home,
    end,
    delete_forward,
    character,  // a printable character not bound to a command (or typed into a text field)
    resize,
    mouse,
};

struct KeyCommand {
    Command command = Command::none;
    char32_t ch = 0;
    bool operator==(const KeyCommand&) const = default;
};

// `is_key_code`: get_wch returned KEY_CODE_YES (ch is a KEY_* value); otherwise ch is a
// character. `typing`: a text field has the focus, so printable keys are text, not commands.
KeyCommand translate_key(bool is_key_code, std::uint32_t ch, bool typing);

// Sequences the terminal sends after an Escape that are not keys: bracketed-paste markers
// (ESC [200~ and ESC [201~) and focus reports (ESC [I, ESC [O, once enabled with CSI ?1004h).
// `partial`: what came so far begins one of them; `none`: it is none of them.
enum class EscapeSequence { none, partial, paste_start, paste_end, focus_in, focus_out };
EscapeSequence match_escape_sequence(std::u32string_view after_escape);

}  // namespace pig::frontends
