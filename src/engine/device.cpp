#include "engine/device.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "log/log.hpp"

using pig::log::log_error;

extern char** environ;

namespace pig::engine {

std::string Device::platform() {
#if defined(__linux__)
    return "Linux";
#elif defined(__APPLE__)
    return "OSX";
#else
    return "Unknown";
#endif
}

SystemLanguage Device::language_from_locale(const std::string& locale) {
    std::string code;
    for (char c : locale) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (code.empty()) return SystemLanguage::Unknown;
    if (code == "c" || code == "posix" || code == "en") return SystemLanguage::English;
    if (code == "it") return SystemLanguage::Italian;
    if (code == "fr") return SystemLanguage::French;
    if (code == "de") return SystemLanguage::German;
    if (code == "es") return SystemLanguage::Spanish;
    if (code == "pt") return SystemLanguage::Portuguese;
    return SystemLanguage::Other;
}

SystemLanguage Device::system_language() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return language_from_locale(v);
    }
    return SystemLanguage::Unknown;
}

void Device::vibrate() {
    ++vibrations_;
    if (vibrate_hook_) vibrate_hook_();
}

bool Device::open_url(const std::string& url) {
    if (open_url_hook_) return open_url_hook_(url);
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    const bool clean =
        std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x21; });
    if (!web || !clean) {
        log_error("address refused: {}", url);
        return false;
    }
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
        log_error("cannot open {}", url);
        return false;
    }
    return true;
}

void Device::reset() {
    screen_height_ = 1920;
    vibrations_ = 0;
    vibrate_hook_ = {};
    open_url_hook_ = {};
}

}  // namespace pig::engine
