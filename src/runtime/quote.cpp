/*
 * Quotes text for messages, decoding it one code point at a time. quote_message gives the common
 * characters short escapes, sends unprintable and grapheme-extending ones to append_hex_escape,
 * and re-encodes the rest through append_utf8.
 */
#include "runtime/quote.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vorlan::runtime {
namespace {

bool is_unprintable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:         // Cc
    case U_FORMAT_CHAR:          // Cf
    case U_SURROGATE:            // Cs
    case U_PRIVATE_USE_CHAR:     // Co
    case U_UNASSIGNED:           // Cn
    case U_LINE_SEPARATOR:       // Zl
    case U_PARAGRAPH_SEPARATOR:  // Zp
      return true;
    case U_SPACE_SEPARATOR:  // Zs
      return c != U' ';
    default:
      return false;
  }
}

void append_hex_escape(std::string& out, UChar32 c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[8];
  int count = 0;
  // The count test lets zero yield one digit. Digits come out lowest first, so U+200B is stored as
  // b, 0, 0, 2 and written backwards as 200b.
  for (auto value = static_cast<std::uint32_t>(c); count == 0 || value != 0; value >>= 4) {
    digits[count++] = kDigits[value & 0xF];
  }
  out += "\\u{";
  while (count > 0) out += digits[--count];
  out += '}';
}

void append_utf8(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  // This macro checks nothing; it relies on quote_message passing only valid code points.
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<std::size_t>(length));
}

}  // namespace

std::string quote_message(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const char* bytes = text.data();
  const auto length = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT advances i itself and gives a negative value for an ill-formed sequence.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_unprintable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
          append_hex_escape(out, c);
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vorlan::runtime
