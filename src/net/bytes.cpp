/*
 * Turns bytes into spaced upper-case hex text and parses such text back, in either case and with
 * or without separators.
 */
#include "net/bytes.hpp"

#include <stdexcept>

namespace pig::net {

std::string to_hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    // Two digits and a space per byte, one character more than is used.
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) s.push_back(' ');
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0x0F]);
    }
    return s;
}

namespace {
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Bytes from_hex(std::string_view text) {
    Bytes out;
    // The first digit of a pair waits here, -1 meaning none: "0c" stores 0, then pushes 0 * 16 +
    // 12 = 12. A separator or the end of the text while a digit waits is an error, so "0 c" is
    // refused.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (high >= 0) throw std::invalid_argument("odd number of hex digits");
            continue;
        }
        int n = nibble(c);
        if (n < 0) throw std::invalid_argument(std::string("not a hex digit: ") + c);
        if (high < 0) {
            high = n;
        } else {
            out.push_back(static_cast<Byte>(high * 16 + n));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

}  // namespace pig::net
