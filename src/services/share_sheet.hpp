// The share sheet: hands a text to whatever the platform offers for sharing it. The live one is
// class-wide; without one installed, sharing is not supported and does nothing.
#pragma once

#include <memory>
#include <string>

namespace pig::services {

class ShareSheet {
  public:
    virtual ~ShareSheet() = default;
    virtual bool supported() const = 0;
    // `testo` is the whole message; `link` the address in it, for sheets that show it apart.
    virtual void share(const std::string& testo, const std::string& link) = 0;

    // The installed sheet, or null.
    static ShareSheet* current();
    static void install(std::unique_ptr<ShareSheet> sheet);
};

}  // namespace pig::services
