/*
 * Turns JSON into the lists of object names that the terminal works with, and builds the table of
 * sprite looks. read_config is the one place where a document becomes a TerminalConfig: the asset,
 * a string given to parse and the built-in text all pass through it and so meet the same checks.
 * load falls back to the built-in configuration as a whole, so lists from the two sources are not
 * mixed.
 */
#include "frontends/terminal_config.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/json_resource.hpp"
#include "texts/sfondi.hpp"

namespace pig::frontends {

namespace {
// A missing key gives an empty list, while a value that is not an array, or one element that is
// not a string, rejects the whole document.
std::vector<std::string> names(const nlohmann::json& doc, const char* key) {
    std::vector<std::string> out;
    if (!doc.contains(key)) return out;
    const auto& v = doc.at(key);
    if (!v.is_array()) throw std::invalid_argument(std::string(key) + " is not a list");
    for (const auto& n : v) {
        if (!n.is_string()) throw std::invalid_argument(std::string(key) + " holds a non-text");
        out.push_back(n.get<std::string>());
    }
    return out;
}

TerminalConfig read_config(const nlohmann::json& doc) {
    TerminalConfig c;
    c.bindings.roll = names(doc, "roll");
    c.bindings.hold = names(doc, "hold");
    c.bindings.change = names(doc, "change");
    c.bell_objects = names(doc, "bell_objects");
    c.windows = names(doc, "windows");
    return c;
}
}  // namespace

TerminalConfig TerminalConfig::parse(std::string_view json) {
    return read_config(engine::parse_json_object(json));
}

TerminalConfig TerminalConfig::load() {
    TerminalConfig config;
    // The callback assigns config only once read_config has returned, so a throw halfway leaves no
    // partly filled lists in it.
    if (!engine::load_json_resource(
            "Terminale/terminale", "terminal: configuration",
            "the keys work on the screens as they are built in",
            [&config](const nlohmann::json& doc) { config = read_config(doc); }))
        config = built_in();
    return config;
}

TerminalConfig TerminalConfig::built_in() {
    // The screens as the app builds them, so that the keys the hints name still work.
    return parse(R"({
        "roll": ["Partita/Tira"], "hold": ["Partita/Tieni"], "change": ["Opzioni/Musica"],
        "bell_objects": ["Partita/TuoTurno"],
        "windows": ["Attesa", "Multi/MsgInvito", "Messaggio", "SceltaNome", "Conferma"]})");
}

SpriteTable picture_table() {
    SpriteTable table = SpriteTable::load();
    table.set_fallback([](std::string_view sprite) -> std::optional<SpriteLook> {
        constexpr std::string_view folder = "Sfondi/";
        // For "Sfondi/x" the seven-character prefix matches and load_background gets "x". A name
        // shorter than the prefix compares unequal here, which keeps the second substr in range.
        if (sprite.substr(0, folder.size()) != folder) return std::nullopt;
        const auto scheme = texts::load_background(sprite.substr(folder.size()));
        if (!scheme) return std::nullopt;
        SpriteLook look;
        look.kind = SpriteLook::Kind::fill;
        look.color = scheme->table;
        return look;
    });
    return table;
}

}  // namespace pig::frontends
