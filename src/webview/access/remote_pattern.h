#pragma once

// The remote origin of a grant: a URL pattern that the calling page must match. Copies share the
// compiled pattern, which is read-only; any thread may match.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vorlan::webview::detail {

class RemotePattern {
 public:
  // Reads a URL Pattern constructor string; a pattern that cannot be read gives the reader's
  // message.
  static std::expected<RemotePattern, std::string> compile(std::string_view pattern);

  // Whether the page of this origin (an Origin header text, read as a URL) matches.
  bool matches_origin(std::string_view origin) const;

 private:
  struct Compiled;
  explicit RemotePattern(std::shared_ptr<const Compiled> compiled)
      : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace vorlan::webview::detail
