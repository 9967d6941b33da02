// The text and data-message codec as it was before the one-pass encoder: kept unchanged as the
// reference the new code must match byte for byte (tests) and as the "before" path of bench/net.
#pragma once

#include <unicode/ustring.h>

#include <stdexcept>
#include <string>

#include "net/block.hpp"
#include "net/frame.hpp"
#include "net/message.hpp"

namespace pig::net::legacy {

// Only ICU errors throw. Warnings pass, such as the one for output that fills its buffer exactly
// and leaves no room for a terminator.
inline void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// Widens the leading ASCII run by hand and gives only the remainder to ICU, which puts U+FFFD in
// place of malformed input. For example, 61 C3 A9 becomes 61 00 E9 00.
inline Bytes FromString(std::string_view str) {
    if (str.empty()) return {};
    // Keeps the doubled size, and the int32_t lengths passed to ICU, in range.
    if (str.size() > static_cast<std::size_t>(INT32_MAX / 2))
        throw std::length_error("text too long");
    // The buffer starts zeroed, so the ASCII loop writes just the low bytes.
    Bytes out(str.size() * 2);
    const auto* in = reinterpret_cast<const unsigned char*>(str.data());
    Byte* o = out.data();
    const std::size_t size = str.size();
    std::size_t ascii = 0;
    while (ascii < size && in[ascii] < 0x80) ++ascii;
    for (std::size_t i = 0; i < ascii; ++i) o[2 * i] = in[i];
    if (ascii == str.size()) return out;
    std::string_view rest = str.substr(ascii);
    // One unit per input byte is enough: even a four-byte sequence becomes only two units.
    std::u16string units(rest.size(), u'\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &len, rest.data(),
                         static_cast<int32_t>(rest.size()), 0xFFFD, nullptr, &status);
    check(status, "UTF-8 to UTF-16");
    // Trims the first estimate to the real length; in the example above, from 6 bytes to 4.
    out.resize((ascii + static_cast<std::size_t>(len)) * 2);
    Byte* p = out.data() + 2 * ascii;
    for (int32_t i = 0; i < len; ++i) {
        p[2 * i] = static_cast<Byte>(units[i] & 0xFF);
        p[2 * i + 1] = static_cast<Byte>(units[i] >> 8);
    }
    return out;
}

inline std::string ToString(ByteView bytes) {
    if (bytes.empty()) return {};
    // UTF-8 output can reach three bytes per two-byte unit, so this bound keeps the tail size
    // within int32_t.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 4))
        throw std::length_error("text too long");
    std::size_t n = bytes.size() / 2;
    bool odd = bytes.size() % 2 != 0;
    std::string out;
    const Byte* in = bytes.data();
    std::size_t ascii = 0;
    while (ascii < n && in[2 * ascii] < 0x80 && in[2 * ascii + 1] == 0) ++ascii;
    out.resize(ascii);
    char* o = out.data();
    for (std::size_t i = 0; i < ascii; ++i) o[i] = static_cast<char>(in[2 * i]);
    if (ascii == n && !odd) return out;
    std::size_t rest = n - ascii;
    // An odd last byte gets a unit of its own instead of being dropped: 41 00 42 gives "A"
    // followed by U+FFFD.
    std::u16string units(rest + (odd ? 1 : 0), u'\0');
    for (std::size_t i = 0; i < rest; ++i) {
        std::size_t j = 2 * (ascii + i);
        units[i] = static_cast<char16_t>(bytes[j] | (bytes[j + 1] << 8));
    }
    if (odd) units[rest] = u'\xDC00';
    // Three bytes per unit is the worst case, as a surrogate pair needs four bytes for its two
    // units.
    std::string tail(units.size() * 3, '\0');
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(tail.data(), static_cast<int32_t>(tail.size()), &len, units.data(),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
    check(status, "UTF-16 to UTF-8");
    out.append(tail.data(), static_cast<std::size_t>(len));
    return out;
}

inline Bytes encode_data_message(std::uint32_t number, ByteView command,
                                 std::span<const Bytes> params) {
    // Kind, number, command, its terminating zero and the parameter count. A 2-byte command with
    // one 3-byte parameter takes 12 + 8 = 20 bytes.
    std::size_t size = 1 + 4 + command.size() + 1 + 4;
    for (const auto& p : params) {
        if (p.size() > kBlockLimit) throw ConnessioneFallitaEccezzione("parameter too long");
        size += p.size() + 5;
    }
    if (size > kBlockLimit) throw ConnessioneFallitaEccezzione("data message too long");
    // A zero inside the command would end it early in read_data_message.
    for (auto b : command) {
        if (b == 0) throw std::invalid_argument("command byte 0");
    }
    Bytes out;
    out.reserve(size);
    out.push_back(kind::data);
    put_le(out, number);
    out.insert(out.end(), command.begin(), command.end());
    out.push_back(0);
    put_le(out, static_cast<std::int32_t>(params.size()));
    for (const auto& p : params) append_block(out, p);
    return out;
}

// Encoder and framing as every sender used them: text to UTF-16, payload, then the frame.
inline Bytes encode_frame(std::uint32_t number, ByteView command, std::span<const Bytes> params) {
    return pig::net::encode_frame(Frame(encode_data_message(number, command, params)));
}

// Expects the kind byte to be consumed already. A zero or negative count leaves params empty.
inline DataMessage read_data_message(Stream& stream) {
    DataMessage m;
    std::array<Byte, 4> four{};
    read_exact(stream, four);
    m.number = get_le<std::uint32_t>(four.data());
    for (;;) {
        Byte b = 0;
        read_exact(stream, std::span<Byte>(&b, 1));
        if (b == 0) break;
        m.command.push_back(b);
    }
    read_exact(stream, four);
    auto count = get_le<std::int32_t>(four.data());
    for (std::int32_t i = 0; i < count; ++i) m.params.push_back(read_block(stream));
    return m;
}

// The server-side parse of a data payload as it was (kind byte, then the message).
inline DataMessage parse_data_payload(ByteView payload) {
    MemoryReader r(payload);
    Byte k = 0;
    read_exact(r, std::span<Byte>(&k, 1));
    // The qualified name switches off argument-dependent lookup, so a function of the same name in
    // pig::net cannot be picked.
    return legacy::read_data_message(r);
}

}  // namespace pig::net::legacy
