/*
 * Decides whether a notification becomes a desktop notice, and passes it on. notify() goes through
 * its conditions in order: focus, test hook, session bus, module. The first one that settles the
 * matter returns, so the module is loaded only when a notice is about to be shown.
 */
#include "services/notifier.hpp"

#include <cstdlib>
#include <memory>

#include "log/log.hpp"
#include "services/module_loader.hpp"
#include "services/notices_module.hpp"

namespace pig::services {

namespace {

// The module's notices, started on first use; nullptr without the module (logged by the loader).
DesktopNotices* desktop_notices() {
    // The result is kept for the whole process, nullptr included: a failed load is not tried
    // again, and reset() does not change that.
    static const std::unique_ptr<DesktopNotices> notices = [] {
        std::unique_ptr<DesktopNotices> n;
        if (auto* make = module_function<void(std::unique_ptr<DesktopNotices>&)>(
                kNoticesModuleFile, kNoticesModuleFactory))
            make(n);
        return n;
    }();
    return notices.get();
}

}  // namespace

bool Notifier::notify(const std::string& title, const std::string& body) {
    if (in_front()) return false;
    if (hook_) {
        hook_(title, body);
        return true;
    }
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    DesktopNotices* notices = desktop_notices();
    if (!notices || !notices->ready()) {
        // Both kinds of failure share this flag, so the first one logged silences the other until
        // reset().
        if (!failure_logged_)
            pig::log::log_error("desktop notices unavailable: libnotify did not start");
        failure_logged_ = true;
        return false;
    }
    const std::string error = notices->show(title, body);
    if (!error.empty()) {
        if (!failure_logged_) pig::log::log_error("desktop notice failed: {}", error);
        failure_logged_ = true;
    }
    return error.empty();
}

void Notifier::reset() {
    fuoco_ = Fuoco::sconosciuto;
    hook_ = {};
    failure_logged_ = false;
}

}  // namespace pig::services
