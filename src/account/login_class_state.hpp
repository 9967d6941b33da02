// Clean class-wide state of the sign-in screens and their services (tests, a new run).
#pragma once

namespace pig::account {

void reset_login_class_state();

}  // namespace pig::account
