#pragma once

// Glob patterns over window and web view labels. '*' matches any run of bytes (also empty), '?'
// one byte, "[abc]", "[a-z]" and "[!a-z]" one byte of (or not of) the set, and '\' takes the next
// byte literally. A pattern matches the whole label, case-sensitively: "probe" matches "probe" and
// nothing else, not "probe2" or "Probe".

#include <expected>
#include <string>
#include <string_view>

namespace vorlan::webview {

class GlobPattern {
 public:
  // Fails on an unclosed '[' or a trailing '\', with a message naming the pattern.
  static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

  bool matches(std::string_view label) const;
  std::string_view text() const { return text_; }

 private:
  explicit GlobPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace vorlan::webview
