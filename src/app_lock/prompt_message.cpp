#include "app_lock/prompt_message.h"

#include <cstdint>

#include "json/utf8.h"

namespace vorlan::app_lock {
namespace {

// The Unicode White_Space property, whole.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Character {
  char32_t code_point;  // U+FFFD for an ill-formed byte
  std::size_t length;   // its bytes in the text
};

Character read_character(const unsigned char* p, const unsigned char* end) {
  const std::size_t length = json::utf8_sequence_length(p, end);
  if (length == 0) return {0xFFFD, 1};
  char32_t c = length == 1 ? p[0] : p[0] & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
  return {c, length};
}

}  // namespace

std::string prompt_message(std::string_view reason) {
  // One pass: copy each word's characters, a blank before every word but the first, and stop at
  // the limit. The joined text is never made whole.
  std::string message;
  std::size_t characters = 0;
  bool in_word = false;
  const auto* p = reinterpret_cast<const unsigned char*>(reason.data());
  const auto* end = p + reason.size();
  while (p < end && characters < PROMPT_MAX_CHARS) {
    const Character c = read_character(p, end);
    if (is_white_space(c.code_point)) {
      in_word = false;
    } else {
      if (!in_word && !message.empty()) {
        message += ' ';
        if (++characters == PROMPT_MAX_CHARS) break;
      }
      in_word = true;
      message.append(reinterpret_cast<const char*>(p), c.length);
      ++characters;
    }
    p += c.length;
  }
  if (message.empty()) return "Unlock VORLAN";
  return message;
}

}  // namespace vorlan::app_lock
