#include "engine/resources.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "log/log.hpp"

using pig::log::log_error;

namespace pig::engine {
namespace {
std::filesystem::path& root_path() {
    static std::filesystem::path p = "assets";
    return p;
}

// Resources are looked up by stem, and a start looks up dozens in the same few folders: each
// folder is listed once and its listing kept while the folder's stat says nothing was added,
// removed or renamed in it since (one stat a lookup instead of listing the folder again).
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<Stamp> folder_stamp(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

// A folder modified less than this before it was listed may change again within the same tick of
// the file system's clock, leaving its stamp as it was: such a listing is used once, not kept.
// Any later change of an older folder gives it a new modification time.
constexpr time_t kSettledSeconds = 3;

struct Listing {
    Stamp stamp;
    bool settled = false;
    // The entries that are, or may be, regular files: the value is true for a symbolic link,
    // whose target is checked at each use (it can change without the folder changing).
    std::map<std::string, bool, std::less<>> files;
    // Stem -> the names with that stem, in the order of `files` (the lexical one).
    std::map<std::string, std::vector<std::string>, std::less<>> by_stem;

    bool regular(const std::filesystem::path& dir, const std::string& name) const {
        const auto it = files.find(name);
        if (it == files.end()) return false;
        std::error_code ec;
        return !it->second || std::filesystem::is_regular_file(dir / name, ec);
    }
    const std::string* first_with_stem(const std::filesystem::path& dir,
                                       std::string_view stem) const {
        const auto it = by_stem.find(stem);
        if (it == by_stem.end()) return nullptr;
        for (const auto& name : it->second)
            if (regular(dir, name)) return &name;
        return nullptr;
    }
};

std::optional<Listing> list_folder(const std::filesystem::path& dir, const Stamp& stamp) {
    Listing l;
    l.stamp = stamp;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    if (ec) return std::nullopt;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_symlink(type_ec)) {
            l.files.emplace(it->path().filename().string(), true);
        } else if (it->is_regular_file(type_ec)) {
            l.files.emplace(it->path().filename().string(), false);
        }
    }
    if (ec) return std::nullopt;
    for (const auto& [name, link] : l.files)
        l.by_stem[std::filesystem::path(name).stem().string()].push_back(name);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    l.settled = now.tv_sec - stamp.mtime.tv_sec > kSettledSeconds;
    return l;
}

// Shared by every thread that looks resources up; `mutex` guards the rest.
struct FolderCache {
    std::mutex mutex;
    std::map<std::string, Listing, std::less<>> listings;
    Listing unsettled;  // the last listing not kept, valid until the next call

    // The folder's current listing, or null when it cannot be listed; `exists` tells whether it
    // is a folder at all.
    const Listing* listing(const std::filesystem::path& dir, bool& exists) {
        // "" is the working folder, as for the paths built on it.
        const std::filesystem::path& at = dir.empty() ? std::filesystem::path(".") : dir;
        const auto stamp = folder_stamp(at);
        exists = stamp.has_value();
        auto it = listings.find(dir.native());
        if (it != listings.end() && stamp && it->second.stamp == *stamp) return &it->second;
        if (it != listings.end()) listings.erase(it);
        if (!stamp) return nullptr;
        auto fresh = list_folder(at, *stamp);
        if (!fresh) return nullptr;
        if (!fresh->settled) {
            unsettled = std::move(*fresh);
            return &unsettled;
        }
        return &listings.emplace(dir.native(), std::move(*fresh)).first->second;
    }
};

FolderCache& folder_cache() {
    static FolderCache cache;
    return cache;
}
}  // namespace

bool is_safe_resource_path(std::string_view path) {
    // A leading slash matters because joining an absolute path with operator/ would discard the
    // root.
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        return false;
    // Checks the parts between slashes: "a//b" fails on its empty second part, "a/../b" on "..".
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
    FolderCache& cache = folder_cache();
    const std::lock_guard lock(cache.mutex);
    cache.listings.clear();
}
const std::filesystem::path& Resources::root() {
    return root_path();
}

std::optional<std::filesystem::path> Resources::locate(std::string_view path) {
    if (!is_safe_resource_path(path)) {
        log_error("resource path refused: {}", path);
        return std::nullopt;
    }
    const auto base = root_path() / std::filesystem::path(std::string(path));
    auto txt = base;
    txt += ".txt";
    const auto dir = base.parent_path();
    const auto name = base.filename().string();
    std::optional<std::filesystem::path> found;
    FolderCache& cache = folder_cache();
    const std::lock_guard lock(cache.mutex);
    bool exists = false;
    if (const Listing* listing = cache.listing(dir, exists)) {
        if (listing->regular(dir, name + ".txt")) return txt;
        if (listing->regular(dir, name)) return base;
        if (auto file = listing->first_with_stem(dir, name)) return dir / *file;
        return std::nullopt;
    }
    if (!exists) return std::nullopt;  // nothing below it can be reached either
    // A folder that cannot be listed may still be searchable: the two exact names then.
    std::error_code ec;
    if (std::filesystem::is_regular_file(txt, ec)) return txt;
    if (std::filesystem::is_regular_file(base, ec)) return base;
    return std::nullopt;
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
    // Little-endian whatever the host's byte order; the cast keeps the top byte from being shifted
    // into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Length is the data chunk's size over the byte rate from the fmt chunk, which must come first:
// 352800 bytes at 176400 per second give 2 seconds. The search gives up after 64 chunks.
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
            // 16 bytes of the chunk are already read, and odd-sized chunks are followed by a
            // padding byte: size 18 skips 2 more, size 17 skips 1 + 1.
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
        // An existing .wav settles the result: if its header cannot be read, the .clip file is not
        // tried.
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
    if (!is_safe_resource_path(folder)) return {};
    const auto dir = root_path() / std::filesystem::path(std::string(folder));
    std::vector<std::string> names;
    FolderCache& cache = folder_cache();
    const std::lock_guard lock(cache.mutex);
    bool exists = false;
    if (const Listing* listing = cache.listing(dir, exists))
        for (const auto& [stem, files] : listing->by_stem)
            if (listing->first_with_stem(dir, stem))
                names.push_back(std::string(folder) + "/" + stem);
    return names;  // sorted: the stems are
}

std::optional<std::filesystem::path> Resources::first_existing(
    const std::vector<std::filesystem::path>& candidates) {
    std::error_code ec;
    // Candidates are tried in order, and one that names a plain file is passed over.
    for (const auto& c : candidates)
        if (!c.empty() && std::filesystem::is_directory(c, ec)) return c;
    return std::nullopt;
}

}  // namespace pig::engine
