/*
 * Tests functions that append JSON to a string the caller owns, comparing the exact bytes written.
 * Strings are quoted and escaped, byte arrays come out as decimal numbers without spaces, and
 * appending leaves earlier text alone, so larger documents can be built piece by piece.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::json {
namespace {

std::string as_string(std::string_view text) {
  std::string out;
  append_string(out, text);
  return out;
}

std::string as_byte_array(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  append_byte_array(out, bytes);
  return out;
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1b\x1f", R"("\u0001\u001b\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"a\"b\\c\td", R"("a\"b\\c\td")"},
      {" ", R"(" ")"},
  };
  for (const Case& c : cases) EXPECT_EQ(as_string(c.text), c.json) << c.json;
}

TEST(JsonWriter, ByteArrays) {
  EXPECT_EQ(as_byte_array({}), "[]");
  EXPECT_EQ(as_byte_array({7}), "[7]");
  // The values sit on both sides of each change in digit count, 9 to 10 and 99 to 100.
  EXPECT_EQ(as_byte_array({0, 9, 10, 99, 100, 255}), "[0,9,10,99,100,255]");
  EXPECT_EQ(as_byte_array({1, 2, 250}), "[1,2,250]");
}

TEST(JsonWriter, EveryByteValueInDecimal) {
  std::vector<std::uint8_t> all;
  std::string expected = "[";
  for (int value = 0; value < 256; ++value) {
    all.push_back(static_cast<std::uint8_t>(value));
    // The last value closes the array instead of adding a comma, so the expected text has no
    // trailing separator.
    expected += std::to_string(value) + (value == 255 ? "]" : ",");
  }
  EXPECT_EQ(as_byte_array(all), expected);
}

TEST(JsonWriter, AppendsAfterWhatIsThere) {
  std::string out = "{\"a\":";
  append_byte_array(out, std::vector<std::uint8_t>{100, 200});
  out += ",\"n\":";
  // This is the largest 64-bit unsigned value, which a signed conversion would turn into -1.
  append_u64(out, 18446744073709551615u);
  out += ",\"z\":";
  append_u64(out, 0);
  // The closing brace is absent because the functions add only values; braces, names and commas
  // are up to the caller.
  EXPECT_EQ(out, R"({"a":[100,200],"n":18446744073709551615,"z":0)");
}

}  // namespace
}  // namespace vorlan::json
