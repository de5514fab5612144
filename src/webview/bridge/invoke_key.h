#pragma once

// The invocation key of the command bridge: a random secret, made once per application when its
// builder is created, that the start-up script of every web view holds and sends with each call.
// A call without the key, or with another one, is refused before any access check.

#include <string>
#include <string_view>

namespace vorlan::webview {

class InvokeKey {
 public:
  // 16 bytes from the system's random source, written as 32 lower-case hex digits.
  static InvokeKey generate();

  std::string_view text() const { return text_; }

  // Compares in time independent of where the texts first differ. Any thread.
  bool matches(std::string_view presented) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace vorlan::webview
