// The class-wide state of the windows library back to that of a fresh run: the notice panel's
// flags (no news, no sound due, no panel to reopen), no age known, the real platform.
#pragma once

namespace pig::ui {

void reset_class_state();

}  // namespace pig::ui
