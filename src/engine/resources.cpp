#include "engine/resources.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "log/log.hpp"

using pig::log::log_error;

namespace pig::engine {
namespace {
std::filesystem::path& root_path() {
    static std::filesystem::path p = "assets";
    return p;
}
}  // namespace

bool is_safe_resource_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto part =
            path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

void Resources::set_root(std::filesystem::path root) {
    root_path() = std::move(root);
}
const std::filesystem::path& Resources::root() {
    return root_path();
}

std::optional<std::filesystem::path> Resources::locate(std::string_view path) {
    if (!is_safe_resource_path(path)) {
        log_error("resource path refused: {}", path);
        return std::nullopt;
    }
    std::error_code ec;
    const auto base = root_path() / std::filesystem::path(std::string(path));
    auto txt = base;
    txt += ".txt";
    if (std::filesystem::is_regular_file(txt, ec)) return txt;
    if (std::filesystem::is_regular_file(base, ec)) return base;
    const auto dir = base.parent_path();
    const auto stem = base.filename().string();
    std::optional<std::filesystem::path> found;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (it->path().stem().string() == stem && (!found || it->path() < *found))
            found = it->path();
    }
    return found;
}

std::optional<std::filesystem::path> Resources::locate_file(std::string_view path,
                                                            std::string_view extension) {
    // The extension must not smuggle a path in either ("/../x", ".png/..").
    if (!is_safe_resource_path(path) ||
        extension.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
        log_error("resource path refused: {}{}", path, extension);
        return std::nullopt;
    }
    std::error_code ec;
    auto file = root_path() / std::filesystem::path(std::string(path));
    file += std::string(extension);
    if (std::filesystem::is_regular_file(file, ec)) return file;
    return std::nullopt;
}

std::optional<std::string> Resources::load_text(std::string_view path) {
    const auto file = locate(path);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::optional<float> wav_length(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12)) return std::nullopt;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint32_t byte_rate = 0;
    for (int guard = 0; guard < 64; ++guard) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::nullopt;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!in.read(reinterpret_cast<char*>(fmt), 16)) return std::nullopt;
            byte_rate = le32(fmt + 8);
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (byte_rate == 0) return std::nullopt;
            return static_cast<float>(size) / static_cast<float>(byte_rate);
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return std::nullopt;
}
}  // namespace

std::optional<AudioClip> Resources::load_clip(std::string_view path) {
    if (!is_safe_resource_path(path)) return std::nullopt;
    std::error_code ec;
    const auto base = root_path() / std::filesystem::path(std::string(path));
    auto wav = base;
    wav += ".wav";
    if (std::filesystem::is_regular_file(wav, ec)) {
        if (auto len = wav_length(wav)) return AudioClip{std::string(path), *len};
        log_error("sound {} is not a readable WAV file", path);
        return std::nullopt;
    }
    auto clip = base;
    clip += ".clip";
    std::ifstream in(clip);
    float seconds = 0;
    if (in >> seconds && seconds >= 0) return AudioClip{std::string(path), seconds};
    return std::nullopt;
}

std::vector<std::string> Resources::list(std::string_view folder) {
    std::set<std::string> names;
    if (!is_safe_resource_path(folder)) return {};
    std::error_code ec;
    const auto dir = root_path() / std::filesystem::path(std::string(folder));
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            names.insert(std::string(folder) + "/" + it->path().stem().string());
    return {names.begin(), names.end()};
}

std::optional<std::filesystem::path> Resources::first_existing(
    const std::vector<std::filesystem::path>& candidates) {
    std::error_code ec;
    for (const auto& c : candidates)
        if (!c.empty() && std::filesystem::is_directory(c, ec)) return c;
    return std::nullopt;
}

}  // namespace pig::engine
