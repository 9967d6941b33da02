// The desktop-notice module: libnotify behind DesktopNotices.
#include <libnotify/notify.h>

#include "services/modules/notices.hpp"

namespace {

// notify_init() runs in the constructor and its result is kept, so callers test ready() before
// show().
class LibnotifyNotices : public pig::services::DesktopNotices {
  public:
    LibnotifyNotices() : ready_(notify_init("pig")) {}

    bool ready() const override { return ready_; }

    // An empty string means shown. The error text is copied before g_error_free() releases it, and
    // a failure without a GError still gets a non-empty text, as callers judge by emptiness alone.
    std::string show(const std::string& title, const std::string& body) override {
        NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        GError* error = nullptr;
        const bool ok = notify_notification_show(n, &error);
        std::string why;
        if (error) {
            why = error->message;
            g_error_free(error);
        } else if (!ok) {
            why = "not shown";
        }
        g_object_unref(G_OBJECT(n));
        return why;
    }

  private:
    bool ready_;
};

}  // namespace

extern "C" void pig_notices_module(std::unique_ptr<pig::services::DesktopNotices>& out) {
    out = std::make_unique<LibnotifyNotices>();
}
