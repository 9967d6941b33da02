// The terminal's share sheet and the desktop services the terminal game installs.
//
// Sharing shows the shared text on the sharing screen (the app does that) and puts it on the
// clipboard with the OSC 52 escape, base64-encoded, where the terminal is known to take it:
// not on the Linux console, a "dumb" terminal or without TERM. Inside tmux the same plain OSC
// 52 is sent, not wrapped in tmux's DCS passthrough: tmux takes it into its paste buffer and
// forwards it to the outer terminal when its set-clipboard option is on, and drops it otherwise,
// which keeps applications from writing to the clipboard behind the user's setting.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "services/share_sheet.hpp"

namespace pig::frontends {

std::string base64(const std::string& bytes);

// The escape that puts `text` on the clipboard for a terminal of type `term`; empty when that
// terminal is not known to take it or the text is too long for terminals to accept.
std::string osc52(const std::string& text, const std::string& term);

class TerminalShareSheet : public services::ShareSheet {
  public:
    // `write` sends bytes to the terminal (standard output by default).
    explicit TerminalShareSheet(std::function<void(const std::string&)> write = {},
                                std::optional<std::string> term = std::nullopt);
    bool supported() const override { return true; }
    void share(const std::string& testo, const std::string& link) override;

  private:
    std::function<void(const std::string&)> write_;
    std::string term_;
};

// The analytics service (Config/analytics, files in `data_dir`) and the share sheet.
void install_desktop_services(const std::filesystem::path& data_dir);

}  // namespace pig::frontends
