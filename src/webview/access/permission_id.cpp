/*
 * Parses permission identifiers and splits them at the colon. parse validates the text and stores
 * the colon's position, from which plugin and local_name cut their views without searching again.
 */
#include "webview/access/permission_id.h"

namespace vorlan::webview {
namespace {

constexpr std::size_t kMaxLength = 116;

bool well_formed_part(std::string_view part) {
  if (part.empty() || part.front() == '-' || part.back() == '-') return false;
  for (char c : part) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

// Only the first colon splits; in "a:b:c" the second part is "b:c", which is refused because a
// colon is not an allowed byte.
std::expected<PermissionId, std::string> PermissionId::parse(std::string_view text) {
  const std::size_t colon = text.find(':');
  const bool parts_ok =
      colon == std::string_view::npos
          ? well_formed_part(text)
          : well_formed_part(text.substr(0, colon)) && well_formed_part(text.substr(colon + 1));
  if (!parts_ok || text.size() > kMaxLength) {
    return std::unexpected("\"" + std::string(text) +
                           "\" is not a permission identifier: it must be lower-case letters, "
                           "digits and inner hyphens, with at most one plugin prefix and a colon");
  }
  return PermissionId(std::string(text), colon);
}

// For "notification:allow-notify" the colon is at 12, giving "notification" here and
// "allow-notify" from local_name. Both views point into this object and must not outlive it.
std::optional<std::string_view> PermissionId::plugin() const {
  if (colon_ == std::string::npos) return std::nullopt;
  return std::string_view(text_).substr(0, colon_);
}

std::string_view PermissionId::local_name() const {
  if (colon_ == std::string::npos) return text_;
  return std::string_view(text_).substr(colon_ + 1);
}

}  // namespace vorlan::webview
