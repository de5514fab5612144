/*
 * Converts between UTF-8 bytes and code points, and percent-encodes and decodes URL text. Decoding
 * never rejects its input: malformed UTF-8 turns into U+FFFD, and a percent sign without two hex
 * digits stays as it is. append_utf8 does the encoding both for whole strings and for
 * append_percent_encoded, which escapes the resulting bytes one by one when in_percent_encode_set
 * asks for it. No state is kept between calls.
 */
#include "url/code_points.h"

#include <cstdint>

namespace vorlan::url {

// https://encoding.spec.whatwg.org/#utf-8-decoder
std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  int bytes_needed = 0;
  int bytes_seen = 0;
  std::uint8_t lower_boundary = 0x80;
  std::uint8_t upper_boundary = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (bytes_needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        out += byte;
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        // C0 and C1 are left out of this range because they could only begin overlong forms of
        // ASCII.
        bytes_needed = 1;
        code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
        // give a surrogate.
        if (byte == 0xE0) lower_boundary = 0xA0;
        if (byte == 0xED) upper_boundary = 0x9F;
        bytes_needed = 2;
        code_point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        // After F0, the second byte must be at least 90 to reach U+10000; after F4, at most 8F to
        // stay within U+10FFFF.
        if (byte == 0xF0) lower_boundary = 0x90;
        if (byte == 0xF4) upper_boundary = 0x8F;
        bytes_needed = 3;
        code_point = byte & 0x7;
      } else {
        out += U'\uFFFD';
      }
      continue;
    }
    if (byte < lower_boundary || byte > upper_boundary) {
      // The byte is not consumed: it starts the next sequence.
      code_point = 0;
      bytes_needed = bytes_seen = 0;
      lower_boundary = 0x80;
      upper_boundary = 0xBF;
      out += U'\uFFFD';
      continue;
    }
    ++i;
    // The narrowed bounds apply to the second byte only, so later bytes get the full continuation
    // range again.
    lower_boundary = 0x80;
    upper_boundary = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++bytes_seen == bytes_needed) {
      out += code_point;
      code_point = 0;
      bytes_needed = bytes_seen = 0;
    }
  }
  // Input that ends inside a character gives one U+FFFD for the whole unfinished sequence.
  if (bytes_needed != 0) out += U'\uFFFD';
  return out;
}

// Does not check `c`: the output is valid UTF-8 only for a code point up to 0x10FFFF that is not a
// surrogate.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

// From query on, the sets build on each other: path adds to query, and userinfo adds to path, so
// each test below returns as soon as its own set is complete. The fragment set stands apart, since
// it has the backtick but not '#'.
bool in_percent_encode_set(PercentEncodeSet set, char32_t c) {
  // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  if (c <= 0x1F || c > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::c0_control:
      return false;
    case PercentEncodeSet::fragment:
      // https://url.spec.whatwg.org/#fragment-percent-encode-set
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::query:
    case PercentEncodeSet::special_query:
    case PercentEncodeSet::path:
    case PercentEncodeSet::userinfo:
      break;
  }
  // https://url.spec.whatwg.org/#query-percent-encode-set
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == PercentEncodeSet::query) return false;
  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  if (set == PercentEncodeSet::special_query) return c == '\'';
  // https://url.spec.whatwg.org/#path-percent-encode-set
  if (c == '?' || c == '`' || c == '{' || c == '}') return true;
  if (set == PercentEncodeSet::path) return false;
  // https://url.spec.whatwg.org/#userinfo-percent-encode-set
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
         c == '|';
}

void append_percent_encoded(std::string& out, char32_t c, PercentEncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_percent_encode_set(set, c)) {
    // The cast loses nothing, as whatever is outside the set lies between 0x20 and 0x7E.
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  // A character beyond ASCII gives one escape per byte: U+00E9 becomes %C3%A9.
  for (unsigned char byte : bytes) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

namespace {

// The caller must have checked that `c` is a hex digit, because anything else falls through to the
// last line.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input: "%41" gives 'A' (4 * 16 + 1 = 65), while a trailing
    // "%4" is copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      output += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      output += input[i];
    }
  }
  return output;
}

std::size_t code_point_length(std::string_view utf8) {
  std::size_t length = 0;
  // Counts the bytes that are not continuation bytes, so a three-byte character adds one.
  for (unsigned char byte : utf8) length += (byte & 0xC0) != 0x80;
  return length;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(static_cast<unsigned char>(a[i])) !=
        to_ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace vorlan::url
