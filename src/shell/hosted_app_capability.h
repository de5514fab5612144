#pragma once

// The runtime capability "hosted-app": what the hosted application may call, granted at start-up
// to the window "main" for the server's origin and the shell's own pages.

#include <array>
#include <string>
#include <string_view>

#include "url/url.h"
#include "webview/app.h"
#include "webview/capability.h"

namespace vorlan::shell {

inline constexpr std::string_view HOSTED_APP_CAPABILITY = "hosted-app";

// Nine of the application's own commands (never `server_url` or `report_probe`) and five plugin
// permissions, in this order.
inline constexpr std::array<std::string_view, 14> HOSTED_APP_PERMISSIONS = {
    "allow-native-capabilities",
    "allow-queue-put",
    "allow-queue-list",
    "allow-queue-get",
    "allow-queue-remove",
    "allow-queue-stats",
    "allow-queue-location",
    "allow-app-lock-status",
    "allow-app-lock-authenticate",
    "notification:allow-is-permission-granted",
    "notification:allow-request-permission",
    "notification:allow-notify",
    "dialog:allow-save",
    "fs:allow-write-file",
};

// The serialised origin of `server`, with the URL Pattern syntax characters escaped so that the
// pattern matches that origin literally (an IPv6 host's colons, a "*" in a domain), then "/*".
std::string hosted_app_remote_pattern(const url::Url& server);

// The capability record for an accepted server URL.
webview::Capability hosted_app_capability(const url::Url& server);

// Adds the capability to the access authority. A refusal is reported on standard error as
// "VORLAN: the hosted-app capability was refused: <why>" and start-up goes on.
void add_hosted_app_capability(const webview::AppHandle& app, const url::Url& server);

}  // namespace vorlan::shell
