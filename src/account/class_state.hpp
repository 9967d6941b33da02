// Clean class-wide state of the whole library (tests, a new run).
#pragma once

namespace pig::account {

void reset_class_state();

}  // namespace pig::account
