// Decimal unsigned 64-bit numbers as notifications and links carry them: digits only, the whole
// text, no sign, no spaces, no overflow.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pig::services {

inline std::optional<std::uint64_t> decimale_u64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// As above; fails with std::invalid_argument naming `cosa`.
inline std::uint64_t richiedi_u64(std::string_view s, std::string_view cosa) {
    if (auto v = decimale_u64(s)) return *v;
    throw std::invalid_argument(std::string(cosa) + " is not a decimal unsigned 64-bit number: \"" +
                                std::string(s) + "\"");
}

}  // namespace pig::services
