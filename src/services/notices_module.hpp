// The desktop-notice module (libpig_notices.so, over libnotify), made by its one factory.
#pragma once

#include <memory>
#include <string>

namespace pig::services {

class DesktopNotices {
  public:
    virtual ~DesktopNotices() = default;
    // Whether the desktop's notice service started.
    virtual bool ready() const = 0;
    // Shows one notice; what went wrong when it was not shown, else empty.
    virtual std::string show(const std::string& title, const std::string& body) = 0;
};

inline constexpr const char* kNoticesModuleFile = "libpig_notices.so";
inline constexpr const char* kNoticesModuleFactory = "pig_notices_module";

}  // namespace pig::services
