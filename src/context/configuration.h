#pragma once

// The shell's built-in configuration: names, version, identifier and the content security policy
// of its own pages. Everything not set here keeps the web-view shell's default.

#include <string_view>

#include "webview/config.h"

namespace vorlan::context {

inline constexpr std::string_view kProductName = "VORLAN";
inline constexpr std::string_view kExecutableName = "vorlan-desktop";
inline constexpr std::string_view kAppVersion = "0.1.0";
// Names the application data directory: changing it moves every user's queue and crash reports.
inline constexpr std::string_view kAppIdentifier = "com.vorlan.desktopshell";

// The policy of the shell's own pages, before the page server adds each response's hash and nonce
// sources. The bridge has no http origin on this build (it is the "ipc:" scheme alone).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: https: http://localhost:* http://127.0.0.1:* http://10.0.2.2:*; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "form-action 'none'; "
    "frame-ancestors 'none'; "
    "frame-src 'none'";

// The configuration record with the values above, the frozen object prototype, and the build-time
// page folder and packaging icons.
webview::AppConfiguration app_configuration();

}  // namespace vorlan::context
