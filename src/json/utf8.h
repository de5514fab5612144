#pragma once

// UTF-8 checks shared by the JSON reader and its users. Pure functions; any thread may call them.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlan::json {

// Length of the well-formed UTF-8 sequence that starts at `p` (1 to 4), or 0 when the bytes from
// `p` do not start one: an overlong form, an encoded surrogate, a value above U+10FFFF, a stray
// continuation byte or a sequence cut short by `end`. Requires p < end.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Number of Unicode scalar values in well-formed UTF-8 text.
std::size_t count_scalar_values(std::string_view valid_utf8);

// A copy of `bytes` in which every maximal ill-formed subsequence is replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace vorlan::json
