/*
 * Turns the files under Sfondi/ into colour schemes. load_background() checks the name, loads the
 * text and hands it to parse_background(), which starts from the default scheme and overwrites
 * only the fields whose lines are valid, with parse_color() reading the colours.
 * background_names() applies the same name check to the listing, so a listed name also passes the
 * one in load_background().
 */
#include "texts/sfondi.hpp"

#include "engine/resources.hpp"
#include "texts/text_utils.hpp"

namespace pig::texts {
namespace {

constexpr std::string_view title_prefix = "title.";

// The carriage return counts as blank because split_lines() cuts at line feeds only and leaves it
// at the end of a CRLF line. The result is a view into the argument, which must outlive it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hexadecimal digits at text[i], or -1.
int hex_byte(std::string_view text, std::size_t i) {
    // Reads two characters without checking the length, so the caller must have done it. "a1"
    // gives 10 * 16 + 1 = 161.
    const int hi = hex(text[i]), lo = hex(text[i + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool is_terminal_color(std::string_view v) {
    for (auto c : {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"})
        if (v == c) return true;
    return false;
}

}  // namespace

std::string BackgroundScheme::title(std::string_view lingua) const {
    // parse_background() stores the title keys in upper case, so the language is converted the
    // same way before the lookup.
    const auto it = titles.find(to_upper(lingua));
    return it == titles.end() ? name : it->second;
}

std::vector<std::string> background_names() {
    std::vector<std::string> names;
    for (const auto& path : pig::engine::Resources::list("Sfondi")) {
        // In "Sfondi/verde" the slash is at 6 and the name starts at 7. Without a slash, npos + 1
        // wraps round to 0 and the whole path is kept.
        std::string n = path.substr(path.find('/') + 1);
        // is_plain_name() has to come first: it refuses an empty name, on which front() would be
        // undefined. It also refuses a second slash, so files in subfolders drop out.
        if (is_plain_name(n) && n.front() != '.') names.push_back(std::move(n));
    }
    return names;
}

BackgroundScheme parse_background(std::string name, std::string_view text) {
    BackgroundScheme s;
    s.name = std::move(name);
    for (const auto& raw : split_lines(text)) {
        const std::string_view line = trim(raw);
        // Only a '#' that starts the line makes a comment; a later one belongs to the value, as in
        // "table=#C8A165".
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (key.rfind(title_prefix, 0) == 0) {
            s.titles[to_upper(key.substr(title_prefix.size()))] = std::string(value);
        } else if (key == "table" || key == "text" || key == "accent") {
            // A colour that does not parse leaves the field as it was, with the default or the
            // value of an earlier line.
            if (auto c = parse_color(value, Alpha::refused))
                (key == "table" ? s.table : key == "text" ? s.text : s.accent) = *c;
        } else if ((key == "terminal.table" || key == "terminal.text") &&
                   is_terminal_color(value)) {
            (key == "terminal.table" ? s.terminal_table : s.terminal_text) = std::string(value);
        }
    }
    return s;
}

std::optional<pig::engine::Color> parse_color(std::string_view text, Alpha alpha) {
    const bool with_alpha = alpha == Alpha::allowed && text.size() == 9;
    // The length is settled before any character is read, which covers text[0] here and the fixed
    // positions hex_byte() reads below. Nine characters pass only when an alpha is allowed.
    if ((text.size() != 7 && !with_alpha) || text[0] != '#') return std::nullopt;
    const int r = hex_byte(text, 1), g = hex_byte(text, 3), b = hex_byte(text, 5);
    const int a = with_alpha ? hex_byte(text, 7) : 255;
    if (r < 0 || g < 0 || b < 0 || a < 0) return std::nullopt;
    return pig::engine::Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
}

std::optional<BackgroundScheme> load_background(std::string_view name) {
    // The name becomes part of a path; without slashes and "..", it cannot point outside Sfondi/.
    if (!is_plain_name(name)) return std::nullopt;
    auto text = pig::engine::Resources::load_text("Sfondi/" + std::string(name));
    if (!text) return std::nullopt;
    return parse_background(std::string(name), *text);
}

}  // namespace pig::texts
