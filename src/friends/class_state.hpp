// The class-wide state of the friends library back to that of a fresh run: an empty table.
#pragma once

namespace pig::friends {

void reset_class_state();

}  // namespace pig::friends
