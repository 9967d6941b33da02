#include "net/text.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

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
    // A UTF-8 text never has more UTF-16 units than bytes. The leading ASCII run (most texts
    // entirely) is widened directly; ICU converts the rest.
    Bytes out(str.size() * 2);
    const auto* in = reinterpret_cast<const unsigned char*>(str.data());
    Byte* o = out.data();
    const std::size_t size = str.size();
    std::size_t ascii = 0;
    while (ascii < size && in[ascii] < 0x80) ++ascii;
    for (std::size_t i = 0; i < ascii; ++i) o[2 * i] = in[i];  // high bytes are already 0
    if (ascii == str.size()) return out;
    std::string_view rest = str.substr(ascii);
    std::u16string units(rest.size(), u'\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &len, rest.data(),
                         static_cast<int32_t>(rest.size()), kReplacement, nullptr, &status);
    check(status, "UTF-8 to UTF-16");
    out.resize((ascii + static_cast<std::size_t>(len)) * 2);
    Byte* p = out.data() + 2 * ascii;
    for (int32_t i = 0; i < len; ++i) {
        p[2 * i] = static_cast<Byte>(units[i] & 0xFF);
        p[2 * i + 1] = static_cast<Byte>(units[i] >> 8);
    }
    return out;
}

std::string ConvertitoreStringa::ToString(ByteView bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 4))
        throw std::length_error("text too long");
    std::size_t n = bytes.size() / 2;
    bool odd = bytes.size() % 2 != 0;
    // The leading run of ASCII units is narrowed directly; ICU converts the rest.
    std::string out;
    const Byte* in = bytes.data();
    std::size_t ascii = 0;
    while (ascii < n && in[2 * ascii] < 0x80 && in[2 * ascii + 1] == 0) ++ascii;
    out.resize(ascii);
    char* o = out.data();
    for (std::size_t i = 0; i < ascii; ++i) o[i] = static_cast<char>(in[2 * i]);
    if (ascii == n && !odd) return out;

    std::size_t rest = n - ascii;
    std::u16string units(rest + (odd ? 1 : 0), u'\0');
    for (std::size_t i = 0; i < rest; ++i) {
        std::size_t j = 2 * (ascii + i);
        units[i] = static_cast<char16_t>(bytes[j] | (bytes[j + 1] << 8));
    }
    // A lone trailing byte is not a code unit: an unpaired low surrogate stands for it, which the
    // conversion turns into U+FFFD like any other broken unit.
    if (odd) units[rest] = u'\xDC00';
    // Each UTF-16 unit gives at most 3 UTF-8 bytes (a pair gives 4 for 2 units).
    std::string tail(units.size() * 3, '\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(tail.data(), static_cast<int32_t>(tail.size()), &len, units.data(),
                       static_cast<int32_t>(units.size()), kReplacement, nullptr, &status);
    check(status, "UTF-16 to UTF-8");
    out.append(tail.data(), static_cast<std::size_t>(len));
    return out;
}

}  // namespace GestioneServer::TCPBinario
