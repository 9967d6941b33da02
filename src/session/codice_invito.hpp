// Invitation codes as the server accepts them: trimmed of white space, 1 to 20 characters (code
// points), valid UTF-8, no control characters. Checked before a code goes out, so a malformed
// one is refused here with a message instead of costing a round trip.
#pragma once

#include <string_view>

namespace pig::session {

inline constexpr std::size_t kMaxCodiceInvito = 20;

bool codice_invito_valido(std::string_view utf8);

}  // namespace pig::session
