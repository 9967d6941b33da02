/*
 * Answers questions about the host system and starts an external program to open web addresses.
 * open_url() checks the address, builds a command line, spawns it without waiting and remembers
 * the process id in openers_. Ended openers are collected at the next open_url() that gets past
 * its checks, or by calling reap_openers(). Installed hooks replace the opening of addresses and
 * receive the vibrations.
 */
#include "engine/device.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    // Only the leading letters count, so "it_IT.UTF-8" becomes "it".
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
    // The order follows the POSIX precedence of locale variables. The first one that is not empty
    // decides, even if its language comes out as Other or Unknown.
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

namespace {
// The opener's standard streams on /dev/null.
struct QuietStreams {
    posix_spawn_file_actions_t actions{};
    bool initialised = posix_spawn_file_actions_init(&actions) == 0;
    // Members initialise in declaration order, so actions and initialised must stay above this
    // one. If a step fails, the opener is spawned with the caller's own streams.
    bool ready =
        initialised && to_null(0, O_RDONLY) && to_null(1, O_WRONLY) && to_null(2, O_WRONLY);

    QuietStreams() = default;
    QuietStreams(const QuietStreams&) = delete;
    QuietStreams& operator=(const QuietStreams&) = delete;
    ~QuietStreams() {
        if (initialised) posix_spawn_file_actions_destroy(&actions);
    }
    bool to_null(int fd, int flags) {
        return posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", flags, 0) == 0;
    }
};
}  // namespace

bool Device::open_url(const std::string& url) {
    // A hook takes over completely: the address reaches it unchecked and nothing is spawned.
    if (open_url_hook_) return open_url_hook_(url);
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    // Refuses spaces and control characters, that is, bytes 0x00 to 0x20.
    const bool clean =
        std::none_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x21; });
    if (!web || !clean) {
        log_error("address refused: {}", url);
        return false;
    }
    reap_openers();  // the ones of earlier addresses
    std::vector<std::string> command = opener_command(url);
    std::vector<char*> argv;
    // argv points into the strings of command, which must stay alive and unchanged until the spawn
    // returns.
    for (auto& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    const QuietStreams streams;
    pid_t pid = 0;
    // The program is looked up in PATH and gets its arguments directly, with no shell in between.
    // Errors come back as the return value, not through errno.
    const int failed =
        posix_spawnp(&pid, command[0].c_str(), streams.ready ? &streams.actions : nullptr, nullptr,
                     argv.data(), environ);
    if (failed != 0) {
        log_error("cannot open {}: {}", url, std::strerror(failed));
        return false;
    }
    openers_.push_back(pid);
    return true;
}

// BROWSER may list several commands separated by colons; only the first is used. "viewer -n
// %s:other" gives viewer, -n and the address; without %s the address is added as the last word.
// When opener_set_ is true, BROWSER is ignored.
std::vector<std::string> Device::opener_command(const std::string& url) {
    const char* browser = std::getenv("BROWSER");
    if (opener_set_ || !browser || !*browser) return {opener_, url};
    std::string entry(browser);
    entry = entry.substr(0, entry.find(':'));
    std::vector<std::string> words;
    bool placed = false;
    std::size_t at = 0;
    while (at < entry.size()) {
        const std::size_t start = entry.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        // The last word has no blank after it; min() turns npos into the end of the entry.
        const std::size_t end = std::min(entry.find_first_of(" \t", start), entry.size());
        std::string word = entry.substr(start, end - start);
        // The search resumes after the inserted address, so a "%s" inside the address is not
        // replaced again, which would never end.
        for (auto p = word.find("%s"); p != std::string::npos;
             p = word.find("%s", p + url.size())) {
            word.replace(p, 2, url);
            placed = true;
        }
        words.push_back(std::move(word));
        at = end;
    }
    // Reached when the first entry is empty or only blanks, as in ":other".
    if (words.empty()) return {opener_, url};
    if (!placed) words.push_back(url);
    return words;
}

std::size_t Device::reap_openers() {
    // WNOHANG makes waitpid return 0 for an opener still running, so the call does not block and
    // the entry is kept. An interrupted wait is kept too and tried again next time.
    std::erase_if(openers_, [](pid_t pid) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // Ended, or no longer ours to wait for (someone else reaped it).
        return r == pid || (r < 0 && errno != EINTR);
    });
    return openers_.size();
}

void Device::reset() {
    screen_height_ = 1920;
    vibrations_ = 0;
    vibrate_hook_ = {};
    open_url_hook_ = {};
    opener_ = "xdg-open";
    opener_set_ = false;
    // Openers still running stay listed: they are reaped when they end.
}

}  // namespace pig::engine
