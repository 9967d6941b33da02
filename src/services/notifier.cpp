/*
 * Sends a notice to the desktop through libnotify unless the window counts as in front; a test
 * hook, when set, takes the notice before the session bus is looked up.
 */
#include "services/notifier.hpp"

#include <libnotify/notify.h>

#include <cstdlib>

#include "log/log.hpp"

namespace pig::services {

bool Notifier::notify(const std::string& title, const std::string& body) {
    if (in_front()) return false;
    if (hook_) {
        hook_(title, body);
        return true;
    }
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    // The static runs notify_init once per process, at the first notice that gets this far. Later
    // calls reuse that result, even a failed one, and reset() does not change it.
    static const bool ready = notify_init("pig");
    bool ok = ready;
    if (ready) {
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        GError* error = nullptr;
        ok = notify_notification_show(n, &error);
        if (error) {
            if (!failure_logged_) pig::log::log_error("desktop notice failed: {}", error->message);
            failure_logged_ = true;
            g_error_free(error);
        }
        g_object_unref(G_OBJECT(n));
    } else if (!failure_logged_) {
        pig::log::log_error("desktop notices unavailable: libnotify did not start");
        failure_logged_ = true;
    }
    return ok;
}

void Notifier::reset() {
    fuoco_ = Fuoco::sconosciuto;
    hook_ = {};
    failure_logged_ = false;
}

}  // namespace pig::services
