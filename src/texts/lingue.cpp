/*
 * Searches the language table by name, device or rank.
 */
#include "texts/lingue.hpp"

#include <string>

#include "texts/text_utils.hpp"

namespace pig::texts {

bool is_language_name(std::string_view name) {
    // Table names are upper case, so "german" matches; the display name "DEUTSCH" does not.
    const std::string upper = to_upper(name);
    for (const Language& l : languages)
        if (upper == l.name) return true;
    return false;
}

std::int32_t rank_of(engine::SystemLanguage device) {
    for (const Language& l : languages)
        if (l.device == device) return l.rank;
    return other_rank;
}

std::string_view language_of_rank(std::int32_t rank) {
    // Rank is not the index: rank 3 is GERMAN, at index 2.
    for (const Language& l : languages)
        if (l.rank == rank) return l.name;
    return other_language;
}

}  // namespace pig::texts
