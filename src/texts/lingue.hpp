// The six languages of the texts, in one table: the name of their text resources and of the
// stored option ("GERMAN": "Lingue/Menu_GERMAN"), the name the language drop-down shows
// ("DEUTSCH"), the device language that selects each, and its rank.
//
// Ranks are the order the languages came in; rank 6 stands for every other device language and
// reads English. A stored language count up to 6 lets a device language of a higher rank
// replace the stored language (OpzioniBase::settaLinguaUtente).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/device.hpp"

namespace pig::texts {

struct Language {
    std::string_view name;
    std::string_view display_name;
    engine::SystemLanguage device;
    std::int32_t rank;
};

// In the order of the language drop-down.
inline constexpr std::array<Language, 6> languages{{
    {"ITALIANO", "ITALIANO", engine::SystemLanguage::Italian, 0},
    {"ENGLISH", "ENGLISH", engine::SystemLanguage::English, 1},
    {"GERMAN", "DEUTSCH", engine::SystemLanguage::German, 3},
    {"FRENCH", "FRANÇAIS", engine::SystemLanguage::French, 2},
    {"SPANISH", "ESPAÑOL", engine::SystemLanguage::Spanish, 4},
    {"PORTUGUESE", "PORTUGUÊS", engine::SystemLanguage::Portuguese, 5},
}};

// The rank of every device language not in the table, and the language it reads.
inline constexpr auto other_rank = static_cast<std::int32_t>(languages.size());
inline constexpr std::string_view other_language = "ENGLISH";

// True for one of the six names, in any letter case.
bool is_language_name(std::string_view name);
// The rank of a device language: its entry's, else other_rank.
std::int32_t rank_of(engine::SystemLanguage device);
// The language name of a rank: its entry's, else other_language.
std::string_view language_of_rank(std::int32_t rank);

}  // namespace pig::texts
