// The class-wide state of the texts library back to that of a fresh run: the change-of-texts
// event with its no-op handler only, no live options object and no last language, no user-name
// reader.
#pragma once

namespace pig::texts {

void reset_class_state();

}  // namespace pig::texts
