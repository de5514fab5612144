#include "webview/bridge/invoke_key.h"

#include <array>
#include <cstdint>

#include "webview/random.h"

namespace vorlan::webview {

InvokeKey InvokeKey::generate() {
  std::array<std::uint8_t, 16> bytes;
  fill_random(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0xF]);
  }
  return InvokeKey(std::move(text));
}

bool InvokeKey::matches(std::string_view presented) const {
  // Every byte of the key is compared whatever the earlier ones were, so the time taken does not
  // tell a caller how much of a guess was right.
  unsigned char difference = presented.size() == text_.size() ? 0 : 1;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const unsigned char theirs = i < presented.size() ? presented[i] : 0;
    difference |= static_cast<unsigned char>(theirs ^ static_cast<unsigned char>(text_[i]));
  }
  return difference == 0;
}

}  // namespace vorlan::webview
