/*
 * Picks the replacement page by comparing origins; the test for an absent server comes first
 * because the comparison dereferences it.
 */
#include "shell/no_copy_page.h"

#include <string>

#include "url/origin.h"

namespace vorlan::shell {

std::optional<webview::WebviewUrl> page_for_failed_load(const url::Url& failed,
                                                        const std::optional<url::Url>& server) {
  if (!server || url::origin_of(failed) != url::origin_of(*server)) return std::nullopt;
  return webview::AppPage{std::string(kNoCopyPagePath)};
}

}  // namespace vorlan::shell
