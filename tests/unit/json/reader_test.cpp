/*
 * Tests the reader that walks a text by position: each call consumes one value from the current
 * place and leaves the position just after it. Small helpers turn a call into a whole-text check
 * by also requiring the end of the text. Tables of accepted and refused inputs fix the grammar,
 * while random tests compare the byte array reader with a slower one written here and send strings
 * and bytes through the writer and back. Skipping is held to looser rules than decoding, because
 * it checks the form of a string without decoding it.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/writer.h"

namespace vorlan::json {
namespace {

// The decoded string when `text` is one string and nothing else, else nullopt.
std::optional<std::string> string_of(std::string_view text) {
  Reader reader{text};
  auto value = read_string(reader);
  // Whitespace may follow the value, but any other byte makes the whole text count as refused,
  // even though the string itself was read.
  if (!value || !expect_end(reader)) return std::nullopt;
  return *value;
}

std::optional<std::vector<std::uint8_t>> bytes_of(std::string_view text) {
  Reader reader{text};
  auto value = read_byte_array(reader);
  if (!value || !expect_end(reader)) return std::nullopt;
  return *value;
}

bool skips(std::string_view text) {
  Reader reader{text};
  // The end is checked only after the value was skipped, so a failure in the middle is not
  // mistaken for trailing text.
  return skip_value(reader).has_value() && expect_end(reader).has_value();
}

TEST(JsonReader, StringsAccepted) {
  struct Case {
    std::string json;
    std::string text;
  };
  // A surrogate pair joins into one character: D83D gives 0x3D * 0x400 and DE00 gives 0x200, which
  // added to 0x10000 make U+1F600, the four bytes F0 9F 98 80. Raw UTF-8 and the byte 7F pass
  // through unchanged.
  const Case cases[] = {
      {R"("")", ""},
      {R"(  "a b"  )", "a b"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\/")", "/"},
      {R"("\"\\\b\f\n\r\t")", "\"\\\b\f\n\r\t"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\u20AC\uFFFF")", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"\"\xC3\xA9\x7F\xF0\x9F\x98\x80\"", "\xC3\xA9\x7F\xF0\x9F\x98\x80"},
      {"\"\xE2\x80\xA8\"", "\xE2\x80\xA8"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_of(c.json), c.text) << c.json;
}

TEST(JsonReader, StringsRefused) {
  // The string of length 3 is a quote, a raw NUL and a quote; the length is given because the
  // literal would otherwise end at the NUL.
  const std::string cases[] = {
      R"("\uDE00")",        // lone low surrogate
      R"("\uD83D")",        // high surrogate at the end of the string
      R"("\uD83D\n")",      // followed by another escape
      R"("\uD83D\u0041")",  // followed by a non-surrogate
      R"("\uD83Dx")",       // followed by a plain character
      R"("\uD83D\uD83D")",  // two high surrogates
      R"("\x41")",
      R"("\U0041")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\N")",
      R"("\)",
      "\"a\tb\"",  // raw tab
      "\"a\nb\"",  // raw line feed
      std::string("\"\0\"", 3),
      "\"\xC3\"",          // cut UTF-8
      "\"\xC0\xAF\"",      // overlong
      "\"\xED\xA0\x80\"",  // encoded surrogate
      "\"\xFF\"",
      R"("abc)",  // unterminated
      R"(")",
      "",
      "   ",
      "null",
      "1",
      "true",
      "[]",
      "{}",
      "'a'",
  };
  for (const std::string& c : cases) EXPECT_EQ(string_of(c), std::nullopt) << c;
}

TEST(JsonReader, StringPositionStopsAfterTheClosingQuote) {
  Reader reader{R"( "ab\"c" ,1)"};
  EXPECT_EQ(read_string(reader).value(), "ab\"c");
  // The space and comma are left for the caller, so the reader can go on with the next token from
  // here.
  EXPECT_EQ(reader.text.substr(reader.pos), " ,1");
}

TEST(JsonReader, ByteArraysAccepted) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::string json;
    Bytes bytes;
  };
  // Whitespace may stand around brackets, commas and elements. The longer rows mix one, two and
  // three digits so that elements begin at uneven distances from each other.
  const Case cases[] = {
      {"[]", {}},
      {"[ ]", {}},
      {" [\t\r\n] ", {}},
      {"[0,255]", {0, 255}},
      {"[ 1 , 2 ]", {1, 2}},
      {"[\n1,\t2\r,3\n]", {1, 2, 3}},
      {"[0,9,10,99,100,199,200,249,250,255]", {0, 9, 10, 99, 100, 199, 200, 249, 250, 255}},
      {"[7]", {7}},
      {"[1,22,255,0,1 ,2, 3,\t44\n,5]", {1, 22, 255, 0, 1, 2, 3, 44, 5}},
      {"[200,201,249,250,251,252,253,254,255,0]", {200, 201, 249, 250, 251, 252, 253, 254, 255, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes_of(c.json), c.bytes) << c.json;
}

TEST(JsonReader, ByteArraysRefused) {
  const std::string cases[] = {
      "[256]",  "[1000]", "[99999999999999999999999]",
      "[-1]",   "[-0]",   "[1.0]",
      "[1.5]",  "[1e2]",  "[1E0]",
      "[0e0]",  "[00]",   "[01]",
      "[+1]",   "[1,]",   "[,1]",
      "[1 2]",  "[1,,2]", "[\"1\"]",
      "[null]", "[true]", "[[1]]",
      "[{}]",   "null",   "\"AQI=\"",
      "{}",     "1",      "[",
      "[1",     "[1,",    "[1 ",
      "",       " ",      "[1]]",
      "[0x1]",  "[1;2]",
  };
  for (const std::string& c : cases) EXPECT_EQ(bytes_of(c), std::nullopt) << c;
}

// A plain reading of the byte array rules, token by token, to check the fast reader against.
std::optional<std::vector<std::uint8_t>> simple_bytes_of(std::string_view s) {
  // This position is shared by the two lambdas and the loop, and it moves only forward.
  std::size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && std::string_view(" \t\n\r").find(s[i]) != std::string_view::npos) ++i;
  };
  auto finish = [&](std::vector<std::uint8_t> bytes) -> std::optional<std::vector<std::uint8_t>> {
    skip();
    // Only trailing whitespace was skipped, so a position short of the end means that something
    // follows the array.
    if (i != s.size()) return std::nullopt;
    return bytes;
  };
  std::vector<std::uint8_t> bytes;
  skip();
  if (i >= s.size() || s[i] != '[') return std::nullopt;
  ++i;
  skip();
  // The empty array is settled before the loop, because the loop demands digits at the start of
  // each turn. That same demand refuses "[1,]": after the comma it finds no digits.
  if (i < s.size() && s[i] == ']') {
    ++i;
    return finish(bytes);
  }
  for (;;) {
    skip();
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::string digits(s.substr(start, i - start));
    // The length is checked before std::stoi runs, so the number is at most 999 and cannot
    // overflow. A lone 0 passes, while 00 and 01 fail on the leading zero.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
      return std::nullopt;
    }
    if (std::stoi(digits) > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits)));
    skip();
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == ']') {
      ++i;
      return finish(bytes);
    }
    // After an element only a comma or the closing bracket may follow, so "[1 2]", "[1.0]" and a
    // cut "[1" all end here.
    return std::nullopt;
  }
}

TEST(JsonReader, ByteArraysAgreeWithAPlainReading) {
  const std::string faults[] = {"256", "01", "1000", ",", " ",  "\t",  "-",   "1.0", "e",
                                "]",   "\n", "00",   "x", "-0", "999", "260", "300", "2550"};
  // Every digit count and the edges of the values that a block computes: tens, hundreds, 255.
  const std::string good[] = {"0",   "7",   "42", "255", "99",  "199", "5",
                              "100", "250", "10", "209", "249", "200", "56"};
  // The seed is fixed and std::mt19937 gives a set sequence, so a failing text comes up again on
  // the next run.
  std::mt19937 random(17);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    // Long runs of well-formed elements with a few faults anywhere among them.
    std::string text = "[";
    const int elements = static_cast<int>(random() % 200);
    // The odds are drawn anew for each round: 1 makes every element faulty, 400 about one in four
    // hundred, so some arrays stay valid over a long run.
    const int fault_odds = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < elements; ++i) {
      if (i > 0) text += ",";
      // A fault stands after an element or in its place (a whole element above 255).
      const bool fault = random() % fault_odds == 0;
      // With a fault, a good element comes before it about half the time: 25 bytes or so into a
      // run, "7" and "1.0" may join as "71.0", or "1.0" may stand alone.
      if (!fault || random() % 2 == 0) text += good[random() % std::size(good)];
      // Some of these are harmless where they land, such as a space after an element, so whether
      // the text is valid is left to the plain reading.
      if (fault) text += faults[random() % std::size(faults)];
    }
    // About one text in eight stays unclosed, to test running out of input after a long run.
    if (random() % 8 != 0) text += "]";
    const auto expected = simple_bytes_of(text);
    accepted += expected.has_value();
    ASSERT_EQ(bytes_of(text), expected) << text;
  }
  // Without this floor the test could pass on texts that both readings merely refuse.
  EXPECT_GT(accepted, 1000) << "the generator should also make valid arrays";
}

TEST(JsonReader, LargeByteArrayRoundTrips) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(100000);
  // The cast keeps the low eight bits of each random number, so the full range of byte values can
  // turn up.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  std::string text;
  append_byte_array(text, bytes);
  EXPECT_EQ(bytes_of(text), bytes);
}

TEST(JsonReader, ByteArrayStopsAtItsBracket) {
  Reader reader{"[1,2] ,[3]"};
  EXPECT_EQ(read_byte_array(reader).value(), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(reader.text.substr(reader.pos), " ,[3]");
}

TEST(JsonReader, StringsRoundTripThroughTheWriter) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pick(0, 9);
  const std::string pieces[] = {
      "a", "\"", "\\", "\t", std::string("\0", 1), "\x1f", "\x7f", "\xC3\xA9", "\xF0\x9F\x98\x80",
      "/"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    // The length is 0, 3, 6 and so on up to 27 pieces. Multi-byte characters are added whole, so
    // the text stays valid UTF-8, which reading it back requires.
    for (int i = pick(random) * 3; i > 0; --i) text += pieces[pick(random)];
    std::string json;
    append_string(json, text);
    EXPECT_EQ(string_of(json), text) << json;
  }
}

TEST(JsonReader, SkipAccepts) {
  const std::string cases[] = {
      "null",
      "true",
      "false",
      "0",
      "-0",
      "12",
      "-12.5e+3",
      "1E-2",
      "0.0",
      "123456789012345678901234567890",
      "\"\"",
      R"("a\"\\\/\b\f\n\r\t\u12aB")",
      "\"\xFF\xFE\"",  // not UTF-8: not decoded, so accepted
      R"("\uDE00")",   // lone surrogate: not decoded, so accepted
      "[]",
      "{}",
      "[ ]",
      "{ }",
      "[1,[2,[3]],{\"a\":{}}]",
      R"({"a":1,"a":2,"b":[null]})",
      " \t\r\n[ 1 , 2 ] ",
  };
  for (const std::string& c : cases) EXPECT_TRUE(skips(c)) << c;
}

TEST(JsonReader, SkipRefuses) {
  // The byte order mark is split from the "1" because a \x escape takes in all the hex digits that
  // follow it, and would swallow the digit.
  const std::string cases[] = {
      "",
      " ",
      "nul",
      "Null",
      "TRUE",
      "tru",
      "01",
      "-",
      "+1",
      ".5",
      "1.",
      "1e",
      "1e+",
      "-a",
      "\"abc",
      "\"a\tb\"",
      R"("\x")",
      R"("\u12")",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{a:1}",
      "{1:1}",
      "[",
      "[[]",
      "{\"a\":[}",
      "[}",
      "{]",
      "\xEF\xBB\xBF"
      "1",
      "\f1",
      "[1]]",
      "{\"a\":1}}",
  };
  for (const std::string& c : cases) EXPECT_FALSE(skips(c)) << c;
}

TEST(JsonReader, SkipHandlesDeepNestingWithoutRecursion) {
  // At a million levels, one call per level would be likely to exhaust the stack, so nesting has
  // to be tracked without recursion. Arrays and objects are tried separately.
  constexpr int kDepth = 1'000'000;
  std::string deep(kDepth, '[');
  deep.append(kDepth, ']');
  EXPECT_TRUE(skips(deep));
  std::string objects;
  for (int i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "1";
  objects.append(kDepth, '}');
  EXPECT_TRUE(skips(objects));
  // With one closing bracket gone, the outermost array is left open and the text must be refused.
  deep.pop_back();
  EXPECT_FALSE(skips(deep));
}

TEST(JsonReader, SkipStopsAfterOneValue) {
  Reader reader{R"({"a":[1,{"b":"]"}]} , 2)"};
  ASSERT_TRUE(skip_value(reader));
  // The bracket inside the string "]" must not close the array, or the reader would stop too
  // early.
  EXPECT_EQ(reader.text.substr(reader.pos), " , 2");
}

TEST(JsonReader, ObjectMembersAndSeparators) {
  struct Case {
    std::string json;
    bool accepted;
    std::string names;  // the decoded names, joined with '|'
  };
  const Case cases[] = {
      {"{}", true, ""},
      {" { } ", true, ""},
      {R"({"a":1,"b":"x","a":[]})", true, "a|b|a"},
      {R"({ "\u006bey" : null })", true, "key"},
      {R"({"a":1,})", false, ""},
      {R"({,"a":1})", false, ""},
      {R"({"a" 1})", false, ""},
      {R"({"a":1 "b":2})", false, ""},
      {R"({"a":1)", false, ""},
      {"{\"\xFF\":1}", false, ""},     // a name that is not UTF-8
      {R"({"\uDE00":1})", false, ""},  // a name with a lone surrogate
      {"[]", false, ""},
  };
  for (const Case& c : cases) {
    Reader reader{c.json};
    std::string names;
    // The callback gets the decoded name with the reader standing before the value, and must
    // consume that value itself; its result decides whether the object goes on.
    auto read = read_object(reader, [&](std::string name, Reader& r) -> ReadResult<void> {
      names += (names.empty() ? "" : "|") + name;
      return skip_value(r);
    });
    EXPECT_EQ(read.has_value(), c.accepted) << c.json;
    // Names are compared only for accepted objects, since a refused one may have called back for
    // some members before it failed.
    if (c.accepted) {
      EXPECT_EQ(names, c.names) << c.json;
    }
  }
}

TEST(JsonReader, DescribesWhereReadingStopped) {
  const std::string text = "{\n  \"a\": 01\n}";
  Reader reader{text};
  const auto read = skip_value(reader);
  ASSERT_FALSE(read);
  // Lines and columns count from 1: after two spaces, the three bytes of "a", the colon and a
  // space, the 0 stands in column 8.
  EXPECT_EQ(describe(text, read.error()), "leading zero in a number at line 2 column 8");
}

TEST(JsonReader, PeekKind) {
  struct Case {
    std::string json;
    ValueKind kind;
  };
  // A lone quote or an opening bracket already has a kind, so peeking does not vouch for the rest
  // of the value. Leading whitespace is passed over.
  const Case cases[] = {
      {" null", ValueKind::null}, {"true", ValueKind::boolean}, {"false", ValueKind::boolean},
      {"-1", ValueKind::number},  {"7", ValueKind::number},     {"\"", ValueKind::string},
      {"[", ValueKind::array},    {"{", ValueKind::object},     {"", ValueKind::none},
      {"+1", ValueKind::none},
  };
  for (const Case& c : cases) {
    Reader reader{c.json};
    EXPECT_EQ(peek_kind(reader), c.kind) << c.json;
  }
}

}  // namespace
}  // namespace vorlan::json
