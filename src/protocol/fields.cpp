/*
 * Turns field values into the text that Messaggio::descrivi joins with spaces.
 */
#include "protocol/fields.hpp"

namespace pig::protocol {

std::string formatta(const std::string& v) {
    // An empty text is quoted too, so it still shows up as "" among the values.
    bool plain = !v.empty();
    // Unsigned, so bytes above 127 don't compare as below the space.
    for (unsigned char c : v) {
        if (c <= ' ' || c == '"' || c == '\'' || c == '\\') plain = false;
    }
    if (plain) return v;
    std::string s = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}
std::string formatta(bool v) {
    return v ? "true" : "false";
}
std::string formatta(std::uint64_t v) {
    return std::to_string(v);
}
std::string formatta(std::int32_t v) {
    return std::to_string(v);
}
std::string formatta(std::uint8_t v) {
    return std::to_string(v);
}

}  // namespace pig::protocol
