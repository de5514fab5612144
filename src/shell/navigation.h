#pragma once

// The navigation policy of the "main" window: it stays on the launcher page (and the pages shown
// when a page of the hosted application cannot be loaded or stopped working), on "about:blank" and
// on the origin of the accepted server URL.

#include <optional>

#include "url/url.h"

namespace vorlan::shell {

// Whether the "main" window may navigate to `candidate`. `server` is the accepted server URL, or
// nothing when it was refused. In order, the first rule that applies decides:
//  1. the shell's own scheme, any host and port: only the launcher ("", "/" or "/index.html"),
//     the pages for a failed load (kNoCopyPagePath, kUnreachablePagePath) and the page for one
//     that stopped working (kStoppedPagePath);
//  2. exactly "about:blank": allowed;
//  3. no server URL: refused;
//  4. the candidate's origin equals the server's (a blob URL by the URL inside it): allowed;
//  5. anything else: refused.
// Own pages are served on the own scheme only, so http://vorlan.localhost (which the system
// resolves to the loopback, where any local server may answer) is an origin like any other.
// Pure; any thread.
bool allow_navigation(const url::Url& candidate, const std::optional<url::Url>& server);

}  // namespace vorlan::shell
