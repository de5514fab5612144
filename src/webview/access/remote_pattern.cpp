#include "webview/access/remote_pattern.h"

#include "url/url.h"
#include "url/url_pattern.h"

namespace vorlan::webview::detail {

struct RemotePattern::Compiled {
  url::UrlPattern pattern;
};

std::expected<RemotePattern, std::string> RemotePattern::compile(std::string_view pattern) {
  auto parsed = url::parse_url_pattern(pattern);
  if (!parsed) {
    return std::unexpected("the remote URL pattern \"" + std::string(pattern) +
                           "\" cannot be read: " + parsed.error());
  }
  return RemotePattern(std::make_shared<const Compiled>(Compiled{std::move(*parsed)}));
}

bool RemotePattern::matches_origin(std::string_view origin) const {
  // The engine names the calling page by its origin alone ("https://app.example"); read as a URL
  // it is the origin's root page.
  auto page = url::parse_url(origin);
  return page && url::url_pattern_matches(compiled_->pattern, *page);
}

}  // namespace vorlan::webview::detail
