// The class-wide state of the adverts back to that of a fresh run: no mediator or provider
// registered, the SDK stand-in uninitialised with its default behaviour; push registration not
// yet run, no pending friend links, no desktop notice hook.
#pragma once

namespace pig::services {

void reset_class_state();

}  // namespace pig::services
