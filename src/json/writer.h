#pragma once

// Compact JSON writing: every function appends to the end of `out`, which the caller owns, and
// writes no white space. Writing into memory cannot fail. Pure functions; any thread may call them
// on its own buffer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorlan::json {

// Appends `text` as a JSON string. The bytes 0x22 and 0x5C are written \" and \\, the bytes
// 0x08, 0x09, 0x0A, 0x0C, 0x0D as \b \t \n \f \r, every other byte below 0x20 as \u00xx (lower-case
// hex); all other bytes, the solidus, DEL and non-ASCII UTF-8 included, are copied unchanged.
// `text` is expected to be UTF-8; it is not checked.
void append_string(std::string& out, std::string_view text);

// Appends the bytes as an array of decimal integers without blanks: [] or [0,9,255].
void append_byte_array(std::string& out, std::span<const std::uint8_t> bytes);

// Appends an unsigned integer in decimal.
void append_u64(std::string& out, std::uint64_t value);

}  // namespace vorlan::json
