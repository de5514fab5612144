#pragma once

// The one place where a UTF-8 text is cut to a number of bytes. It allocates nothing and takes no
// lock, so a signal's handler may call it too.

#include <cstddef>
#include <string_view>

namespace vorlan::system {

// The longest start of `text` that is at most `size` bytes and does not end inside a UTF-8
// character.
constexpr std::string_view utf8_prefix(std::string_view text, std::size_t size) noexcept {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace vorlan::system
