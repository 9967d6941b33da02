// Typed fields of a command's parameters and the message schemas built from them. One schema
// reads, writes, describes and parses a message, so the two directions cannot drift apart:
//   Messaggio<group, code, Field...>::leggi(params)   -> tuple of values (throws on short input)
//   Messaggio<group, code, Field...>::scrivi(values)  -> parameter list to send
// A field names its wire parameter K (1-based); group-2 fields also name a byte offset, because
// those messages pack several bytes into one parameter.
#pragma once

#include <array>
#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "net/params.hpp"

namespace pig::protocol {

using net::Byte;
using net::Bytes;
using net::Parametri;

namespace detail {
inline Bytes& slot(std::vector<Bytes>& out, std::size_t k) {
    if (out.size() < k) out.resize(k);
    return out[k - 1];
}
inline Byte& byte_slot(std::vector<Bytes>& out, std::size_t k, std::size_t offset) {
    Bytes& b = slot(out, k);
    if (b.size() <= offset) b.resize(offset + 1);
    return b[offset];
}
}  // namespace detail

namespace campo {

template <std::size_t K>
struct Testo {
    using tipo = std::string;
    static tipo leggi(const Parametri& p) { return net::read_text(p, K); }
    static void scrivi(std::vector<Bytes>& out, const tipo& v) {
        detail::slot(out, K) = net::param_text(v);
    }
};
template <std::size_t K>
struct U64 {
    using tipo = std::uint64_t;
    static tipo leggi(const Parametri& p) { return net::read_u64(p, K); }
    static void scrivi(std::vector<Bytes>& out, tipo v) {
        detail::slot(out, K) = net::param_u64(v);
    }
};
template <std::size_t K>
struct I32 {
    using tipo = std::int32_t;
    static tipo leggi(const Parametri& p) { return net::read_i32(p, K); }
    static void scrivi(std::vector<Bytes>& out, tipo v) {
        detail::slot(out, K) = net::param_i32(v);
    }
};
// A byte (or a small number) at an offset of parameter K.
template <std::size_t K, std::size_t Off = 0>
struct Byte8 {
    using tipo = std::uint8_t;
    static tipo leggi(const Parametri& p) { return net::read_byte(p, K, Off); }
    static void scrivi(std::vector<Bytes>& out, tipo v) { detail::byte_slot(out, K, Off) = v; }
};
// A boolean byte: only 1 reads as true.
template <std::size_t K, std::size_t Off = 0>
struct Bool {
    using tipo = bool;
    static tipo leggi(const Parametri& p) { return net::read_bool(p, K, Off); }
    static void scrivi(std::vector<Bytes>& out, tipo v) {
        detail::byte_slot(out, K, Off) = v ? 1 : 0;
    }
};
// A one-byte enumeration.
template <std::size_t K, std::size_t Off, class E>
struct Enum {
    using tipo = E;
    static tipo leggi(const Parametri& p) { return static_cast<E>(net::read_byte(p, K, Off)); }
    static void scrivi(std::vector<Bytes>& out, tipo v) {
        detail::byte_slot(out, K, Off) = static_cast<Byte>(v);
    }
};

}  // namespace campo

// Values as text: numbers in decimal, booleans as true/false, texts quoted when a shell would
// need it. Parsing is the inverse (pig-cli's arguments).
std::string formatta(const std::string& v);
std::string formatta(bool v);
std::string formatta(std::uint64_t v);
std::string formatta(std::int32_t v);
std::string formatta(std::uint8_t v);
template <class E>
requires std::is_enum_v<E> std::string formatta(E v) {
    return formatta(static_cast<std::uint8_t>(v));
}

template <class T>
T analizza_valore(std::string_view s) {
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(s);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (s == "true" || s == "1") return true;
        if (s == "false" || s == "0") return false;
        throw std::invalid_argument("not a boolean: " + std::string(s));
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(analizza_valore<std::uint8_t>(s));
    } else {
        T v{};
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
            throw std::invalid_argument("not a number in range: " + std::string(s));
        }
        return v;
    }
}

template <Byte G, Byte C, class... F>
struct Messaggio {
    static constexpr Byte gruppo = G;
    static constexpr Byte codice = C;
    static constexpr std::array<Byte, 2> comando{G, C};
    static constexpr std::size_t arieta = sizeof...(F);
    using Valori = std::tuple<typename F::tipo...>;

    // Braced initialisation reads the fields left to right: the first bad one stops the rest.
    static Valori leggi(const Parametri& p) { return Valori{F::leggi(p)...}; }
    static std::vector<Bytes> scrivi(const typename F::tipo&... v) {
        std::vector<Bytes> out;
        (F::scrivi(out, v), ...);
        return out;
    }
    static std::string descrivi(const Parametri& p) {
        return std::apply(
            [](const auto&... v) {
                std::string s;
                [[maybe_unused]] auto add = [&s](const std::string& t) {
                    if (!s.empty()) s += ' ';
                    s += t;
                };
                (add(formatta(v)), ...);
                return s;
            },
            leggi(p));
    }
};

}  // namespace pig::protocol
