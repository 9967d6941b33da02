/*
 * Builds the table of sprite looks from JSON and answers lookups by sprite path. Both parse() and
 * load() go through read_table, which checks each entry and throws on the first bad one, so a
 * table is never half filled. Lookups then go from the exact name to the fallback and last to the
 * folder's entry.
 */
#include "frontends/sprites.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/json_resource.hpp"
#include "texts/sfondi.hpp"

namespace pig::frontends {

namespace {
// Only an absent key yields the fallback colour; a value that is present but unusable throws, with
// the sprite's name in the message.
engine::Color color_field(const nlohmann::json& entry, const char* key, engine::Color fallback,
                          const std::string& sprite) {
    if (!entry.contains(key)) return fallback;
    const auto& v = entry.at(key);
    if (!v.is_string()) throw std::invalid_argument(sprite + ": " + key + " is not a colour");
    auto c = texts::parse_color(v.get<std::string>());
    if (!c) throw std::invalid_argument(sprite + ": bad colour " + v.get<std::string>());
    return *c;
}

SpriteTable read_table(const nlohmann::json& doc) {
    SpriteTable table;
    for (const auto& [sprite, entry] : doc.items()) {
        if (!entry.is_object()) throw std::invalid_argument(sprite + ": not an object");
        SpriteLook look;
        // The order of these tests decides when an entry has several keys: one with both "die" and
        // "fill" is a die, and its body colour comes from "color", not from "fill".
        if (entry.contains("die")) {
            const auto& f = entry.at("die");
            // The type test comes first, so 3.0 is refused although its value is in range.
            if (!f.is_number_integer() || f.get<int>() < 1 || f.get<int>() > 6)
                throw std::invalid_argument(sprite + ": die face must be 1 to 6");
            look.kind = SpriteLook::Kind::die;
            look.face = f.get<int>();
            look.color = color_field(entry, "color", engine::Color::white(), sprite);
        } else if (entry.contains("text")) {
            if (!entry.at("text").is_string())
                throw std::invalid_argument(sprite + ": text is not a string");
            look.kind = SpriteLook::Kind::glyphs;
            look.text = entry.at("text").get<std::string>();
            look.color = color_field(entry, "color", engine::Color::white(), sprite);
        } else if (entry.contains("fill")) {
            look.kind = SpriteLook::Kind::fill;
            look.color = color_field(entry, "fill", engine::Color::white(), sprite);
        } else {
            throw std::invalid_argument(sprite + ": needs die, text or fill");
        }
        table.add(sprite, std::move(look));
    }
    return table;
}
}  // namespace

SpriteTable SpriteTable::parse(std::string_view json) {
    return read_table(engine::parse_json_object(json));
}

SpriteTable SpriteTable::load() {
    SpriteTable table;
    // The assignment runs only after read_table has returned, so a throw leaves the table empty.
    engine::load_json_resource("Terminale/immagini", "terminal: picture table",
                               "pictures are not drawn",
                               [&table](const nlohmann::json& doc) { table = read_table(doc); });
    return table;
}

// The pointer refers into a map node, so adding other sprites leaves it valid, but it must not
// outlive the table.
const SpriteLook* SpriteTable::find(std::string_view sprite) const {
    if (auto it = looks_.find(sprite); it != looks_.end()) return &it->second;
    if (fallback_) {
        auto it = asked_.find(sprite);
        // A refusal is stored too, as nullopt, so the fallback is not asked again for that sprite.
        if (it == asked_.end()) it = asked_.emplace(std::string(sprite), fallback_(sprite)).first;
        if (it->second) return &*it->second;
    }
    const auto slash = sprite.rfind('/');
    if (slash == std::string_view::npos) return nullptr;
    std::string folder(sprite.substr(0, slash + 1));
    folder += '*';
    if (auto it = looks_.find(folder); it != looks_.end()) return &it->second;
    return nullptr;
}

}  // namespace pig::frontends
