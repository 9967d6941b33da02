/*
 * Stateless helpers that convert, split, check and parse text. Each takes a view and returns a
 * value of its own, so no result depends on the argument staying alive.
 */
#include "texts/text_utils.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>

namespace pig::texts {

std::string to_upper(std::string_view utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale: upper case must not change with the user's locale (Turkish dotless i).
    u.toUpper(icu::Locale::getRoot());
    // toUTF8String() appends to its target, which therefore starts empty.
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass cuts one line. The piece after the last line feed ends the loop even when it is
    // empty, so "a\n" gives "a" and "".
    for (;;) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Only ASCII passes: each byte of an accented letter in UTF-8 is 128 or more, outside these
    // ranges.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    // from_chars() accepts a minus but no plus, so the plus is removed here. The check after it
    // refuses "+-5", which would otherwise be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars() stops at the first character that does not fit, so "12x" is refused because end
    // falls short of the text's end. A number beyond 32 bits is reported through ec.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace pig::texts
