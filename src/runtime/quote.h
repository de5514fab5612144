#pragma once

#include <string>
#include <string_view>

namespace vorlan::runtime {

// `text` between double quotes, escaped so that every character can be read back:
// - a double quote and a backslash get a backslash in front;
// - tab, carriage return, line feed and NUL become \t, \r, \n and \0;
// - every other control, unprintable (general category Cc, Cf, Cs, Co, Cn, Zl, Zp, or Zs other
//   than U+0020) or grapheme-extending (Grapheme_Extend) character becomes \u{<hex>}, its code
//   point in lower-case hexadecimal without leading zeros;
// - every other character, a single quote included, stays as it is.
// Bytes that are not valid UTF-8 are read as U+FFFD, one for each maximal invalid sequence.
std::string quote_message(std::string_view text);

}  // namespace vorlan::runtime
