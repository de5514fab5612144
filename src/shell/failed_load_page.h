#pragma once

// What window "main" shows when a document of the hosted application cannot be loaded (its server
// cannot be reached, and no copy answered for it), in place of the engine's bare error text: an
// own page that says what is true and leads on. With no service worker registered for the
// server's site nothing of the application is kept on this device, and "no-copy.html" says so and
// leads back to the launcher; with one, a copy is kept that does not hold this page, and
// "unreachable.html" says the page could not be loaded and leads back to where the user was, or
// to the launcher.

#include <optional>
#include <string_view>

#include "url/url.h"
#include "webview/window.h"

namespace vorlan::shell {

// The pages' paths on the shell's own origin.
inline constexpr std::string_view kNoCopyPagePath = "/no-copy.html";
inline constexpr std::string_view kUnreachablePagePath = "/unreachable.html";
// Shown in place of a page whose engine process ended twice in a row: it says that the page
// stopped working, and leads to the launcher.
inline constexpr std::string_view kStoppedPagePath = "/stopped.html";

// The pages to show in place of the main document `failed`, which could not be fetched: the two
// above when `failed` lies on the origin of the accepted server URL `server`, else nothing (the
// engine's own error page). Pure; any thread.
std::optional<webview::FailedLoadPages> pages_for_failed_load(
    const url::Url& failed, const std::optional<url::Url>& server);

}  // namespace vorlan::shell
