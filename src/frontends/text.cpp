/*
 * Converts between UTF-8 and code points and lays text out by the terminal cells it fills rather
 * than by its length. Callers decode first, since measuring, cutting and wrapping work on code
 * points. Both cutting and wrapping rest on the width of a single code point, so a change to its
 * tables moves every line break. The functions share no state; fit returns a view into its
 * argument, while wrap returns strings of its own.
 */
#include "frontends/text.hpp"

#include "engine/widgets.hpp"

namespace pig::frontends {

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The sequence would run past the end of the input. Only the lead byte is replaced, so a
        // text cut after E2 82 ends in two U+FFFD, the second for the stray 82.
        if (i + static_cast<std::size_t>(extra) >= s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six low bits. For E2 82 AC the lead byte gives 2, then 2
            // << 6 | 0x02 is 0x82, then 0x82 << 6 | 0x2C is 0x20AC.
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are refused.
        static constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < min_for[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += U'\uFFFD';
            // One byte is skipped, not the whole sequence, so that a valid character starting
            // right after a bad lead byte is still decoded.
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) out += engine::utf8_encode(c);
    return out;
}

int cell_width(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range combining[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},
                                          {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
                                          {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    for (const auto& r : combining)
        if (c >= r.lo && c <= r.hi) return 0;
    static constexpr Range wide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF},
                                     {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
                                     {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
                                     {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                     {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    for (const auto& r : wide)
        if (c >= r.lo && c <= r.hi) return 2;
    return 1;
}

int cell_width(std::u32string_view s) {
    int w = 0;
    for (char32_t c : s) w += cell_width(c);
    return w;
}

// Stops before a wide character when one cell is left, so the result may be narrower than asked.
// Combining marks after the last character add no width and stay with it.
std::u32string_view fit(std::u32string_view s, int width) {
    int used = 0;
    std::size_t n = 0;
    for (; n < s.size(); ++n) {
        const int w = cell_width(s[n]);
        if (used + w > width) break;
        used += w;
    }
    return s.substr(0, n);
}

namespace {
void wrap_line(std::u32string_view line, int width, std::vector<std::u32string>& out) {
    // A line that fits is kept exactly as it is, with its leading and repeated spaces.
    if (width < 1 || cell_width(line) <= width) {
        out.emplace_back(line);
        return;
    }
    std::u32string current;
    int current_w = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        // Next word with the spaces before it.
        std::size_t j = i;
        while (j < line.size() && line[j] == U' ') ++j;
        std::size_t k = j;
        while (k < line.size() && line[k] != U' ') ++k;
        const auto spaces = line.substr(i, j - i);
        auto word = line.substr(j, k - j);
        // Spaces count only between two words on the same row; at the start of a row they are
        // dropped.
        const int sw = current.empty() ? 0 : cell_width(spaces);
        const int ww = cell_width(word);
        if (current_w + sw + ww <= width) {
            if (!current.empty()) current += spaces;
            current += word;
            current_w += sw + ww;
        } else {
            // With width 5, "ab cd ef" fills a row with "ab cd" (2 + 1 + 2); " ef" would make 8,
            // so the row is closed and "ef" starts the next.
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            current_w = 0;
            while (cell_width(word) > width) {
                auto head = fit(word, width);
                // At width 1 a two-cell character never fits and fit returns nothing. Taking one
                // code point anyway keeps the loop moving, at the cost of a row two cells wide.
                if (head.empty()) head = word.substr(0, 1);
                out.emplace_back(head);
                word.remove_prefix(head.size());
            }
            current = std::u32string(word);
            current_w = cell_width(word);
        }
        i = k;
    }
    if (!current.empty() || out.empty()) out.push_back(std::move(current));
}
}  // namespace

// Empty text gives one empty line, and a line feed at the end gives an empty last line.
std::vector<std::u32string> wrap(std::u32string_view text, int width) {
    std::vector<std::u32string> out;
    std::size_t start = 0;
    for (;;) {
        const auto nl = text.find(U'\n', start);
        const auto line =
            text.substr(start, nl == std::u32string_view::npos ? text.npos : nl - start);
        wrap_line(line, width, out);
        if (nl == std::u32string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace pig::frontends
