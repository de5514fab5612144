#pragma once

// Permission identifiers: "allow-queue-put", "deny-queue-put", and for a plugin its name and a
// colon in front, "notification:allow-notify". The part after the prefix may also name a group of
// the manifest, such as "default".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorlan::webview {

class PermissionId {
 public:
  // Well-formed: one or two parts separated by a colon, each of lower-case ASCII letters, digits
  // and hyphens, not empty, neither beginning nor ending with a hyphen; at most 116 bytes in all.
  static std::expected<PermissionId, std::string> parse(std::string_view text);

  std::string_view text() const { return text_; }
  // The plugin's name before the colon, or nothing for the application's own permissions.
  std::optional<std::string_view> plugin() const;
  // The permission or group identifier inside its manifest (the part after the colon).
  std::string_view local_name() const;

  friend bool operator==(const PermissionId&, const PermissionId&) = default;

 private:
  PermissionId(std::string text, std::size_t colon) : text_(std::move(text)), colon_(colon) {}
  std::string text_;
  std::size_t colon_;  // std::string::npos when there is no prefix
};

}  // namespace vorlan::webview
