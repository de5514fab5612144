/*
 * Compares origins only, so a failed document at any path on the server's origin gets both pages,
 * and one on another origin gets neither.
 */
#include "shell/failed_load_page.h"

#include <string>

#include "url/origin.h"

namespace vorlan::shell {

std::optional<webview::FailedLoadPages> pages_for_failed_load(
    const url::Url& failed, const std::optional<url::Url>& server) {
  if (!server || url::origin_of(failed) != url::origin_of(*server)) return std::nullopt;
  return webview::FailedLoadPages{
      .service_worker_kept = webview::AppPage{std::string(kUnreachablePagePath)},
      .none_kept = webview::AppPage{std::string(kNoCopyPagePath)},
  };
}

}  // namespace vorlan::shell
