/*
 * Decides from the URL alone whether the window may go there; a URL on the shell's own scheme is
 * settled by its path and never reaches the origin comparison.
 */
#include "shell/navigation.h"

#include "shell/failed_load_page.h"
#include "url/origin.h"
#include "webview/protocol.h"

namespace vorlan::shell {
namespace {

bool is_window_page(const url::Url& candidate) {
  const std::string path = url::serialize_path(candidate);
  return path.empty() || path == "/" || path == "/index.html" || path == kNoCopyPagePath ||
         path == kUnreachablePagePath || path == kStoppedPagePath;
}

}  // namespace

bool allow_navigation(const url::Url& candidate, const std::optional<url::Url>& server) {
  if (candidate.scheme == webview::kPageScheme) return is_window_page(candidate);
  if (url::serialize_url(candidate) == "about:blank") return true;
  // Must precede the comparison, which dereferences `server`.
  if (!server) return false;
  return url::origin_of(candidate) == url::origin_of(*server);
}

}  // namespace vorlan::shell
