/*
 * Turns single values into parameter bytes and back. The readers go through param_at, so a length
 * is checked before a byte is read.
 */
#include "net/params.hpp"

#include "net/text.hpp"

namespace pig::net {

Bytes param_text(std::string_view text) {
    return ConvertitoreStringa::FromString(text);
}
Bytes param_u64(std::uint64_t v) {
    auto a = le_bytes(v);
    return Bytes(a.begin(), a.end());
}
Bytes param_i32(std::int32_t v) {
    auto a = le_bytes(v);
    return Bytes(a.begin(), a.end());
}
Bytes param_byte(std::uint8_t v) {
    return Bytes{v};
}
Bytes param_bool(bool v) {
    return Bytes{static_cast<Byte>(v ? 1 : 0)};
}

// The reference points into p and lasts only as long as that entry. need is a minimum, so a longer
// parameter passes and its extra bytes are left to the caller.
const Bytes& param_at(const Parametri& p, std::size_t k, std::size_t need) {
    if (k >= p.size()) throw ParametroNonValido("parameter " + std::to_string(k) + " missing");
    if (p[k].size() < need) {
        throw ParametroNonValido("parameter " + std::to_string(k) + " has " +
                                 std::to_string(p[k].size()) + " bytes, needs " +
                                 std::to_string(need));
    }
    return p[k];
}

std::string read_text(const Parametri& p, std::size_t k) {
    // With need 0 an empty parameter passes and reads as an empty text.
    return ConvertitoreStringa::ToString(param_at(p, k, 0));
}
std::uint64_t read_u64(const Parametri& p, std::size_t k) {
    return get_le<std::uint64_t>(param_at(p, k, 8).data());
}
std::int32_t read_i32(const Parametri& p, std::size_t k) {
    return get_le<std::int32_t>(param_at(p, k, 4).data());
}
std::uint8_t read_byte(const Parametri& p, std::size_t k, std::size_t offset) {
    // Index offset needs offset + 1 bytes: offset 2 is refused on a parameter of 2 bytes.
    return param_at(p, k, offset + 1)[offset];
}
bool read_bool(const Parametri& p, std::size_t k, std::size_t offset) {
    return read_byte(p, k, offset) == 1;
}

}  // namespace pig::net
