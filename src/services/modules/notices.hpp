// The desktop-notice module's factory (libpig_notices.so, over libnotify). Only the module sees
// this; the game reaches it through the loader.
#pragma once

#include <memory>

#include "services/notices_module.hpp"

extern "C" void pig_notices_module(std::unique_ptr<pig::services::DesktopNotices>& out);
