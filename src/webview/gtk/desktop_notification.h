#pragma once

// A desktop notification sent by the program itself, for what it must tell once its window has
// gone (how a download ended after the close).

#include <string>

namespace vorlan::webview::gtk {

// Sends `summary` and `body` to the notification server on the session bus
// (org.freedesktop.Notifications), waiting for its answer on the calling thread for a few seconds
// at most; false when no server answered. Any thread.
bool notify_desktop(const std::string& summary, const std::string& body);

}  // namespace vorlan::webview::gtk
