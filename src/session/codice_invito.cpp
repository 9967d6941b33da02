/*
 * Decodes the text into code points, narrows a range past the outer white space and judges what is
 * left in it.
 */
#include "session/codice_invito.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace pig::session {

bool codice_invito_valido(std::string_view utf8) {
    std::vector<UChar32> cps;
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto len = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t i = 0; i < len;) {
        UChar32 c;
        // U8_NEXT moves `i` on by itself and gives a negative value for an ill-formed sequence.
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
        cps.push_back(c);
    }
    // Length is counted after trimming: two spaces, "ABC" and one space give b = 2 and e = 5, so 3
    // characters. A blank text ends with e == b and is refused.
    std::size_t b = 0, e = cps.size();
    while (b < e && u_isUWhiteSpace(cps[b])) ++b;
    while (e > b && u_isUWhiteSpace(cps[e - 1])) --e;
    if (e == b || e - b > kMaxCodiceInvito) return false;
    for (std::size_t i = b; i < e; ++i) {
        const auto type = u_charType(cps[i]);
        if (type == U_CONTROL_CHAR || type == U_SURROGATE) return false;
    }
    return true;
}

}  // namespace pig::session
