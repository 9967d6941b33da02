/*
 * Finds, opens and remembers the program's own shared modules. module_symbol looks the file up in
 * a table of past attempts and, on the first request, walks the folders through open_module; good
 * and bad outcomes are both stored, so a failure is not retried or logged again. One mutex guards
 * the table and the folder list.
 */
#include "services/module_loader.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

#include "log/log.hpp"

namespace pig::services {

namespace {

namespace fs = std::filesystem;

struct Modules {
    std::mutex m;
    std::vector<fs::path> dirs;           // set by tests; the default when empty
    std::map<std::string, void*> opened;  // nullptr: tried, failed (and logged)
};

Modules& modules() {
    static Modules s;
    return s;
}

// Empty when the link cannot be read; default_dirs then leaves the program's folder out.
fs::path program_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

std::vector<fs::path> default_dirs() {
    std::vector<fs::path> dirs;
    if (const fs::path p = program_dir(); !p.empty())
        dirs.push_back((p / PIG_MODULES_FROM_PROGRAM).lexically_normal());
#ifdef PIG_BUILD_MODULE_DIR
    dirs.emplace_back(PIG_BUILD_MODULE_DIR);
#endif
    return dirs;
}

// Only a missing file moves the search on to the next folder: the first one that exists decides,
// even if it fails to load.
void* open_module(const std::vector<fs::path>& dirs, const std::string& file) {
    std::string tried;
    for (const auto& dir : dirs) {
        const fs::path path = dir / file;
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        // RTLD_LOCAL: what the module links stays out of the names other code sees.
        if (void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
        const char* why = ::dlerror();
        pig::log::log_error("module {} did not load: {}", path.string(), why ? why : "?");
        return nullptr;
    }
    for (const auto& dir : dirs) tried += (tried.empty() ? "" : ", ") + dir.string();
    pig::log::log_error("module {} not found (looked in {})", file, tried.empty() ? "-" : tried);
    return nullptr;
}

}  // namespace

std::vector<fs::path> module_dirs() {
    auto& s = modules();
    std::lock_guard lock(s.m);
    return s.dirs.empty() ? default_dirs() : s.dirs;
}

void* module_symbol(const std::string& file, const char* symbol) {
    auto& s = modules();
    // Held during dlopen as well, so two threads cannot open one module twice. A module's
    // load-time initialisers must therefore not call back into this function.
    std::lock_guard lock(s.m);
    auto it = s.opened.find(file);
    if (it == s.opened.end()) {
        void* h = open_module(s.dirs.empty() ? default_dirs() : s.dirs, file);
        if (h) {
            ::dlerror();
            if (!::dlsym(h, symbol)) {
                pig::log::log_error("module {} has no {}", file, symbol);
                h = nullptr;  // stays mapped; never used
            }
        }
        it = s.opened.emplace(file, h).first;
    }
    return it->second ? ::dlsym(it->second, symbol) : nullptr;
}

void set_module_dirs(std::vector<fs::path> dirs) {
    auto& s = modules();
    std::lock_guard lock(s.m);
    s.dirs = std::move(dirs);
    // Drops the handles without dlclose, so code and objects from modules already loaded stay
    // valid.
    s.opened.clear();
}

}  // namespace pig::services
