// How the packaged pictures look on a terminal. A terminal cannot show a picture, so each sprite
// path that the screens use ("Dadi/3", "Sfondi/rovere-naturale") is given a look in a table that
// ships with the terminal's assets ("Terminale/immagini"): a coloured fill, a die face drawn with
// pips, or a short text. "Folder/*" gives the look of every sprite of a folder not named alone.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/game_object.hpp"

namespace pig::frontends {

struct SpriteLook {
    enum class Kind { fill, die, glyphs };
    Kind kind = Kind::fill;
    engine::Color color = engine::Color::white();
    int face = 0;      // die: 1 to 6
    std::string text;  // glyphs, UTF-8
    bool operator==(const SpriteLook&) const = default;
};

// Whether a die face (1 to 6) has a pip at `row` and `col` of its 3 by 3 grid, from the top
// left; false for any other face.
inline bool die_pip(int face, int row, int col) {
    // Row then column.
    static constexpr bool kFaces[7][9] = {
        {},
        {0, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0, 0, 0, 1},
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {1, 0, 1, 0, 0, 0, 1, 0, 1},
        {1, 0, 1, 0, 1, 0, 1, 0, 1},
        {1, 0, 1, 1, 0, 1, 1, 0, 1},
    };
    if (face < 1 || face > 6 || row < 0 || row > 2 || col < 0 || col > 2) return false;
    return kFaces[face][row * 3 + col];
}

class SpriteTable {
  public:
    // Reads the JSON table; fails with std::invalid_argument on a malformed table or entry.
    static SpriteTable parse(std::string_view json);
    // The table of the assets folder; an empty table (logged) when it is missing or malformed.
    static SpriteTable load();

    void add(std::string sprite, SpriteLook look) { looks_[std::move(sprite)] = std::move(look); }
    // Asked for sprites the table does not name; its answers are kept.
    using Fallback = std::function<std::optional<SpriteLook>(std::string_view sprite)>;
    void set_fallback(Fallback f) { fallback_ = std::move(f); }

    // The look of a sprite path: its own entry, else the fallback's answer, else its folder's
    // "Folder/*" entry.
    const SpriteLook* find(std::string_view sprite) const;
    std::size_t size() const { return looks_.size(); }

  private:
    std::map<std::string, SpriteLook, std::less<>> looks_;
    Fallback fallback_;
    mutable std::map<std::string, std::optional<SpriteLook>, std::less<>> asked_;
};

}  // namespace pig::frontends
