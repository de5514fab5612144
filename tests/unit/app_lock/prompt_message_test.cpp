// The prompt text made from the web application's reason.

#include "app_lock/prompt_message.h"

#include <gtest/gtest.h>

#include "json/utf8.h"

namespace vorlan::app_lock {
namespace {

// times counts copies of part, not bytes: 120 copies of a four-byte character make 480 bytes.
std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// The cut comes after words are joined, and counts the joining blanks. Thirty-nine times "ab " is
// 117 characters, so "abc" fits exactly at 120 and the "d" of "abcd" goes. With 119 letters the
// blank is the 120th, so that message ends in a blank.
TEST(PromptMessageTest, WordsJoinedBySingleBlanks) {
  const std::string letters120 = repeat("a", 120);
  struct Case {
    const char* what;
    std::string reason;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "Unlock VORLAN"},
      {"only white space",
       " \t\n\r\v\f\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", "Unlock VORLAN"},
      {"one word", "Unlock", "Unlock"},
      {"white space at both ends and mixed runs between",
       "\u3000 Open\t\u00A0the \r\n\u2003 report\u205F ", "Open the report"},
      {"U+200B, U+FEFF and the information separators belong to words",
       "a\u200Bb c\uFEFFd e\x1C\x1F", "a\u200Bb c\uFEFFd e\x1C\x1F"},
      {"U+0000 stays", std::string("a\0b c", 5), std::string("a\0b c", 5)},
      {"200 letters: the first 120", repeat("x", 200), repeat("x", 120)},
      {"120 scalar values: whole", repeat("ab ", 39) + "abc", repeat("ab ", 39) + "abc"},
      {"121 scalar values: the last one goes", repeat("ab ", 39) + "abcd",
       repeat("ab ", 39) + "abc"},
      {"the 120th is a joining blank: it stays", repeat("a", 119) + "  \t b",
       repeat("a", 119) + " "},
      {"a blank after exactly 120 is not added", letters120 + " b", letters120},
      {"130 characters outside the BMP: the first 120", repeat("\U0001F600", 130),
       repeat("\U0001F600", 120)},
      {"two-byte characters count once", repeat("\u00E9", 121), repeat("\u00E9", 120)},
  };
  for (const Case& c : cases) {
    const std::string message = prompt_message(c.reason);
    EXPECT_EQ(message, c.message) << c.what;
    // The limit is in Unicode scalar values, so it is checked with the scalar count and not with
    // size().
    EXPECT_LE(json::count_scalar_values(message), PROMPT_MAX_CHARS) << c.what;
  }
  // 120 characters of 4 bytes each: a limit on bytes would have cut far earlier.
  EXPECT_EQ(prompt_message(repeat("\U0001F600", 130)).size(), 480u);
}

}  // namespace
}  // namespace vorlan::app_lock
