/*
 * Tests three ways of going through bytes as UTF-8: deciding whether they are well formed,
 * counting their characters, and replacing what is ill formed. The cases sit at the edges of the
 * encoding, where a sequence is too long for its value, cut short, or outside the permitted range.
 */
#include "json/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlan::json {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Overlong forms spell a value in more bytes than it needs: C0 AF would decode to 2F, the slash,
  // which has a one-byte form.
  const Case cases[] = {
      {"", true},
      {"ascii", true},
      {std::string("\0", 1), true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xC0\xAF", false},          // overlong
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xA0\x80", false},      // encoded surrogate
      {"\xED\xBF\xBF", false},      // encoded surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},  // stray continuation
      {"\xC3", false},  // cut short
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\x41", false},
      {"\xFF", false},
  };
  // The bytes are printed in escaped form, as many of them are not valid text.
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, CountsScalarValues) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  // Two, three and four bytes make nine in all, but only three characters.
  EXPECT_EQ(count_scalar_values("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(count_scalar_values("e\xCC\x81"), 2u);  // e and a combining mark
}

TEST(Utf8, LossyReplacesEachMaximalIllFormedPart) {
  EXPECT_EQ(to_utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
  EXPECT_EQ(to_utf8_lossy("a\xFFz"), "a\xEF\xBF\xBDz");
  // E2 82 is a correct beginning of a three-byte sequence, so the two bytes share one replacement.
  EXPECT_EQ(to_utf8_lossy("\xE2\x82z"), "\xEF\xBF\xBDz");            // one cut sequence
  EXPECT_EQ(to_utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // two stray bytes
  // After ED only 80 to 9F may follow, so A0 does not continue it and each of the three bytes is
  // replaced by itself.
  EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("/home/\xF0\x9F\x98"), "/home/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vorlan::json
