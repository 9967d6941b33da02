// User names and invitation codes as players type them: trimmed, 1 to 20 characters (code
// points), no control characters, valid UTF-8. Uniqueness is decided on a folded key
// (compatibility normalisation plus case folding), so "Anna", "ANNA" and "ａｎｎａ" collide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pig::server {

inline constexpr std::size_t kMaxNameLength = 20;

// The trimmed name when it is acceptable, nothing otherwise.
std::optional<std::string> clean_name(std::string_view utf8);

// The comparison key of an already cleaned name.
std::string name_key(std::string_view cleaned_utf8);

}  // namespace pig::server
