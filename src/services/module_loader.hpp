// The desktop services that need large libraries (libcurl, libnotify, libmosquitto) live in
// small modules of our own, loaded the first time a service is used, so that starting the game
// loads none of those libraries. Each module has one extern "C" factory (declared in
// modules/*.hpp, with what else only the module defines; those headers are not installed).
//
// A module is looked for next to the program (installed: <program dir>/../lib/.../pig), then in
// the build tree (developer builds only). One that is missing, fails to load or lacks its
// factory is logged once and gives nothing; the service then behaves as unavailable.
// Loaded modules stay loaded for the whole run: objects they made may live until exit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pig::services {

// The folders searched, in order.
std::vector<std::filesystem::path> module_dirs();

// The address of `symbol` in the module file `file` (e.g. "libpig_http.so"), or nullptr. Any
// thread; the module is opened once.
void* module_symbol(const std::string& file, const char* symbol);

template <class Function>
Function* module_function(const std::string& file, const char* symbol) {
    return reinterpret_cast<Function*>(module_symbol(file, symbol));
}

// Tests: search only these folders from now on (an empty list restores the default), and
// forget which modules were opened or failed.
void set_module_dirs(std::vector<std::filesystem::path> dirs);

}  // namespace pig::services
