// Texts built without allocating: what does not fit is cut where a character begins.

#include "system/fixed_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vorlan::system {
namespace {

TEST(FixedText, CutsWhereACharacterBeginsAndDropsWhatFollows) {
  struct Case {
    const char* text;
    const char* kept;
  };
  // Eight bytes of room; "é" is two bytes, "€" three.
  const Case cases[] = {
      {"12345678", "12345678"},   // fits exactly
      {"123456789", "12345678"},  // one byte too many
      {"1234567é", "1234567"},    // would end inside "é"
      {"123456€", "123456"},      // would end inside "€", after its first byte
      {"12345€9", "12345€"},      // "€" fits whole
      {"€€€", "€€"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.text);
    FixedText<8> text;
    text.append(one.text).append("after");
    EXPECT_EQ(text.view(), one.kept);
    EXPECT_TRUE(text.cut());  // "after" never fits
    EXPECT_EQ(std::string_view(text.c_str()), one.kept);
  }
  FixedText<8> text;
  text.append("1234").append("5678");
  EXPECT_FALSE(text.cut());
  text.truncate(2);
  text.append("ab");
  EXPECT_EQ(text.view(), "12ab");
}

TEST(FixedText, NumbersInDecimalAndHexadecimal) {
  FixedText<128> text;
  text.append_decimal(0).append(" ").append_decimal(-42).append(" ");
  text.append_decimal(std::numeric_limits<std::intmax_t>::min()).append(" ");
  text.append_hex(0).append(" ").append_hex(0x7f00aa55).append(" ");
  text.append_hex(std::numeric_limits<std::uintptr_t>::max());
  EXPECT_EQ(text.view(), "0 -42 -9223372036854775808 0x0 0x7f00aa55 0xffffffffffffffff");
}

}  // namespace
}  // namespace vorlan::system
