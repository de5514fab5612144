#pragma once

// What window "main" shows when the hosted application cannot be loaded and no copy of it is kept
// on this device (the server is down and no service worker answers for it): the own page
// "no-copy.html", which says so and leads back to the launcher, in place of the engine's bare
// error text.

#include <optional>
#include <string_view>

#include "url/url.h"
#include "webview/window.h"

namespace vorlan::shell {

// The page's path on the shell's own origin.
inline constexpr std::string_view kNoCopyPagePath = "/no-copy.html";

// The page to show in place of the main document `failed`, which could not be fetched: the no-copy
// page when `failed` lies on the origin of the accepted server URL `server`, else nothing (the
// engine's own error page). Pure; any thread.
std::optional<webview::WebviewUrl> page_for_failed_load(const url::Url& failed,
                                                        const std::optional<url::Url>& server);

}  // namespace vorlan::shell
