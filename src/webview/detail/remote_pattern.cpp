#include "webview/detail/remote_pattern.h"

namespace vorlan::webview::detail {

// The URL layer reads and matches the patterns; until it is wired in, no remote pattern is read.
struct RemotePattern::Compiled {};

std::expected<RemotePattern, std::string> RemotePattern::compile(std::string_view pattern) {
  return std::unexpected("the remote URL pattern \"" + std::string(pattern) +
                         "\" cannot be read: URL patterns are not available");
}

bool RemotePattern::matches_origin(std::string_view) const { return false; }

}  // namespace vorlan::webview::detail
