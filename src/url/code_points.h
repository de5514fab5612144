#pragma once

// Code points, UTF-8 and percent-encoding as the URL rules use them.
// https://url.spec.whatwg.org/#percent-encoded-bytes
//
// Plain functions without state; any thread may call them.

#include <string>
#include <string_view>

namespace vorlan::url {

// Stands for the end of the input in the state machines: no code point has this value.
inline constexpr char32_t kEndOfInput = 0x110000;

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t to_ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
inline bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
inline bool is_ascii_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Decodes UTF-8 the way the Encoding Standard does: every ill-formed sequence becomes U+FFFD. A
// byte order mark is kept.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view code_points);

// https://url.spec.whatwg.org/#c0-control-percent-encode-set and the sets built on it.
enum class PercentEncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_percent_encode_set(PercentEncodeSet set, char32_t c);

// UTF-8 percent-encodes `c` with `set` and appends the result ("%XX" upper-case per byte).
void append_percent_encoded(std::string& out, char32_t c, PercentEncodeSet set);

// https://url.spec.whatwg.org/#percent-decode: bytes, which need not be UTF-8.
std::string percent_decode(std::string_view input);

// The number of code points in UTF-8 text that this file produced.
std::size_t code_point_length(std::string_view utf8);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vorlan::url
