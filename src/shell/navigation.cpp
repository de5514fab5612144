#include "shell/navigation.h"

#include "url/host.h"
#include "url/origin.h"
#include "webview/protocol.h"

namespace vorlan::shell {
namespace {

bool is_launcher_path(const url::Url& candidate) {
  const std::string path = url::serialize_path(candidate);
  return path.empty() || path == "/" || path == "/index.html";
}

bool on_local_origin(const url::Url& candidate) {
  if (candidate.scheme == webview::kPageScheme) return true;
  return (candidate.scheme == "http" || candidate.scheme == "https") && candidate.host &&
         url::serialize_host(*candidate.host) == webview::kLocalHttpHost;
}

}  // namespace

bool allow_navigation(const url::Url& candidate, const std::optional<url::Url>& server) {
  if (on_local_origin(candidate)) return is_launcher_path(candidate);
  if (url::serialize_url(candidate) == "about:blank") return true;
  if (!server) return false;
  return url::origin_of(candidate) == url::origin_of(*server);
}

}  // namespace vorlan::shell
