#include "net/text.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <bit>
#include <stdexcept>

namespace GestioneServer::TCPBinario {

using pig::net::Byte;
using pig::net::Bytes;
using pig::net::ByteView;

namespace {
constexpr UChar32 kReplacement = 0xFFFD;

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}
}  // namespace

Bytes ConvertitoreStringa::FromString(std::string_view str) {
    if (str.empty()) return {};
    if (str.size() > static_cast<std::size_t>(INT32_MAX / 2))
        throw std::length_error("text too long");
    // A UTF-8 text never has more UTF-16 units than bytes.
    std::u16string units(str.size(), u'\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &len, str.data(),
                         static_cast<int32_t>(str.size()), kReplacement, nullptr, &status);
    check(status, "UTF-8 to UTF-16");
    Bytes out(static_cast<std::size_t>(len) * 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data(), units.data(), out.size());
    } else {
        for (int32_t i = 0; i < len; ++i) {
            out[2 * i] = static_cast<Byte>(units[i] & 0xFF);
            out[2 * i + 1] = static_cast<Byte>(units[i] >> 8);
        }
    }
    return out;
}

std::string ConvertitoreStringa::ToString(ByteView bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 4))
        throw std::length_error("text too long");
    std::size_t n = bytes.size() / 2;
    bool odd = bytes.size() % 2 != 0;
    std::u16string units(n + (odd ? 1 : 0), u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(units.data(), bytes.data(), n * 2);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    // A lone trailing byte is not a code unit: an unpaired low surrogate stands for it, which the
    // conversion below turns into U+FFFD like any other broken unit.
    if (odd) units[n] = u'\xDC00';
    // Each UTF-16 unit gives at most 3 UTF-8 bytes (a pair gives 4 for 2 units).
    std::string out(units.size() * 3, '\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, units.data(),
                       static_cast<int32_t>(units.size()), kReplacement, nullptr, &status);
    check(status, "UTF-16 to UTF-8");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

}  // namespace GestioneServer::TCPBinario
