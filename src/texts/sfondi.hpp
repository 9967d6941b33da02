// Table backgrounds: the names offered in the options (files under assets/Sfondi/) and the
// colour scheme each one stands for, so a frontend without pictures can paint the table.
//
// A background file is "key=value" lines ('#' starts a comment): title.<LANGUAGE> (the name to
// show), table, text, accent ("#RRGGBB", opaque), terminal.table and terminal.text (one of the
// eight basic terminal colour names).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game_object.hpp"

namespace pig::texts {

struct BackgroundScheme {
    std::string name;
    pig::engine::Color table{200, 161, 101, 255};
    pig::engine::Color text = pig::engine::Color::black();
    pig::engine::Color accent = pig::engine::Color::black();
    std::string terminal_table = "yellow";
    std::string terminal_text = "black";
    std::map<std::string, std::string> titles;  // language name -> title

    // The title in a language, else the name itself.
    std::string title(std::string_view lingua) const;
};

// The background names (files under Sfondi/), sorted.
std::vector<std::string> background_names();
// The scheme of a background, or none when the name is not plain or has no file.
std::optional<BackgroundScheme> load_background(std::string_view name);
// Reads the scheme text; unknown keys and malformed colours are ignored.
BackgroundScheme parse_background(std::string name, std::string_view text);

// A colour as the resources write it: "#rrggbb", or also "#rrggbbaa" where an alpha is allowed;
// hexadecimal digits in either case. None for anything else.
enum class Alpha { allowed, refused };
std::optional<pig::engine::Color> parse_color(std::string_view text, Alpha alpha = Alpha::allowed);

}  // namespace pig::texts
