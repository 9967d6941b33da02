// Packaged resources, read by path without extension as the game names them
// ("Lingue/Menu_ENGLISH"), from the assets folder. A missing resource is an empty result, never
// a crash; paths that leave the assets folder are refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio.hpp"

namespace pig::engine {

class Resources {
  public:
    static void set_root(std::filesystem::path root);
    static const std::filesystem::path& root();

    // The file behind a resource path: "<root>/<path>" with any extension (".txt" first).
    static std::optional<std::filesystem::path> locate(std::string_view path);
    // The file "<root>/<path><extension>" (extension with its dot, ".png") when it is a regular
    // file: for frontends that need one format of a resource.
    static std::optional<std::filesystem::path> locate_file(std::string_view path,
                                                            std::string_view extension);
    static std::optional<std::string> load_text(std::string_view path);
    static bool exists(std::string_view path) { return locate(path).has_value(); }
    // A clip: its length from a WAV header, or from a ".clip" text file holding seconds.
    static std::optional<AudioClip> load_clip(std::string_view path);
    // Resource paths directly inside a folder ("Sfondi"), without extensions, sorted.
    static std::vector<std::string> list(std::string_view folder);

    // The first folder that exists among the candidates (for frontends picking their assets).
    static std::optional<std::filesystem::path> first_existing(
        const std::vector<std::filesystem::path>& candidates);
};

// True for a relative path with no "." or ".." parts and no empty parts.
bool is_safe_resource_path(std::string_view path);

}  // namespace pig::engine
