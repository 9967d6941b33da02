// Small text helpers of the texts library: Unicode upper case (ICU), line splitting as the text
// resources define lines, plain-name checks for values that end up in resource paths, and the
// strict decimal parse that stored counts use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pig::texts {

// Full Unicode upper case of a UTF-8 text ("Français" -> "FRANÇAIS", "Straße" -> "STRASSE").
std::string to_upper(std::string_view utf8);

// Splits at every line feed, keeping empty pieces; nothing else (a carriage return included)
// separates lines. An empty text is one empty line.
std::vector<std::string> split_lines(std::string_view text);

// A name that can stand for one path part: letters, digits, '_', '-' and '.', not "." or "..",
// not empty. Section names, language names and background names must be plain.
bool is_plain_name(std::string_view name);

// A decimal 32-bit integer with optional surrounding spaces and sign; nothing else accepted.
std::optional<std::int32_t> parse_int32(std::string_view text);

}  // namespace pig::texts
