// Text measurement for a character grid: UTF-8 decoding, display width of code points (wide
// East Asian characters take two cells, combining marks none) and word wrapping. Independent of
// the process locale, so what is drawn does not change with LANG.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pig::frontends {

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string decode_utf8(std::string_view s);
std::string encode_utf8(std::u32string_view s);

// Cells a code point takes: 0 (combining mark, control), 1 or 2.
int cell_width(char32_t c);
int cell_width(std::u32string_view s);

// Splits at line feeds, then wraps each line at spaces to at most `width` cells (a word longer
// than the width is cut). A width below 1 gives the lines unwrapped.
std::vector<std::u32string> wrap(std::u32string_view text, int width);

// The longest prefix that fits in `width` cells.
std::u32string_view fit(std::u32string_view s, int width);

}  // namespace pig::frontends
