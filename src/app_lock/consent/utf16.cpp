/*
 * Converts in both directions through single code points: each loop decodes one character into a
 * char32_t and an append helper encodes it. The helpers check nothing, so the loops must hand them
 * valid code points: utf8_to_utf16 repairs its input beforehand, utf16_to_utf8 replaces lone
 * surrogates as it meets them.
 */
#include "app_lock/consent/utf16.h"

#include <cstdint>

#include "json/utf8.h"

namespace vorlan::app_lock::consent {
namespace {

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  // Declared out here because `valid` may point into it until the loop ends.
  std::string lossy;
  std::string_view valid = text;
  if (!json::is_valid_utf8(text)) {
    lossy = json::to_utf8_lossy(text);
    valid = lossy;
  }
  std::u16string out;
  // Enough for any input, as no character needs more UTF-16 units than UTF-8 bytes.
  out.reserve(valid.size());
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const auto* end = p + valid.size();
  while (p < end) {
    // The text is well formed by now, so the length is at least 1; a length of 0 would keep the
    // loop from advancing.
    const std::size_t length = json::utf8_sequence_length(p, end);
    // The mask strips the length bits of the lead byte: for three bytes it is 0x0F, so 0xE2 gives
    // 2.
    char32_t c = length == 1 ? p[0] : p[0] & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
    append_utf16(out, c);
    p += length;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t c = unit;
    // A high surrogate in last place, or without a low one after it, falls through to the
    // replacement below.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace vorlan::app_lock::consent
