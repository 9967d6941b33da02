/*
 * Turns shared text into an OSC 52 escape and writes it to the terminal, and installs that share
 * sheet along with the analytics service. The constructor settles the terminal type and the writer
 * once; each share then has the text encoded and wrapped, and an empty escape is the sign that
 * nothing is to be written, only logged.
 */
#include "frontends/share_sheet.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "log/log.hpp"
#include "services/desktop_analytics.hpp"

namespace pig::frontends {

namespace {
// Terminals cap what they take in one OSC 52 (xterm's default is about 100 kB).
constexpr std::size_t kMaxEncoded = 74994;
}  // namespace

// Three bytes become four characters, and a short last group is padded with '='. "Hi" (0x48 0x69)
// gives v = 0x486900, whose six-bit parts 18, 6 and 36 read "SGk", then one '='.
std::string base64(const std::string& bytes) {
    static constexpr char table[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned casts, a UTF-8 byte above 0x7F would be sign-extended where char is
        // signed and overwrite the bits of its neighbours.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += rest == 2 ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string osc52(const std::string& text, const std::string& term) {
    if (term.empty() || term == "dumb" || term == "linux") return {};
    const std::string encoded = base64(text);
    // The limit counts encoded characters: 56244 bytes encode to 74992 and pass, one more gives
    // 74996 and is refused whole, never cut.
    if (encoded.size() > kMaxEncoded) return {};
    return "\x1b]52;c;" + encoded + "\x07";
}

TerminalShareSheet::TerminalShareSheet(std::function<void(const std::string&)> write,
                                       std::optional<std::string> term)
    : write_(std::move(write)) {
    // A given type wins over TERM even when empty; with neither, term_ stays empty and osc52
    // refuses it.
    if (term) {
        term_ = *term;
    } else if (const char* t = std::getenv("TERM")) {
        term_ = t;
    }
    if (!write_) {
        write_ = [](const std::string& bytes) {
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                // A write may take only part of the bytes, so the next one starts at the first
                // unsent byte.
                const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        };
    }
}

void TerminalShareSheet::share(const std::string& testo, const std::string&) {
    const std::string escape = osc52(testo, term_);
    if (escape.empty()) {
        log::log_info("shared without the clipboard (terminal \"{}\")", term_);
        return;
    }
    write_(escape);
    log::log_info("shared, and sent to the clipboard");
}

void install_desktop_services(const std::filesystem::path& data_dir) {
    services::ShareSheet::install(std::make_unique<TerminalShareSheet>());
    services::AnalyticsService::install(
        std::make_unique<services::DesktopAnalytics>(data_dir, services::load_analytics_config()));
}

}  // namespace pig::frontends
