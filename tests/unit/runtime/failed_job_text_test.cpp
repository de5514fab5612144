/*
 * Pins the exact text reported for a failed job. The first table feeds quote_message, which wraps
 * a text in double quotes and escapes it; the second feeds failed_job_text, whose panic message
 * appears in that same quoted form. Whole strings are compared, so a change of wording or escape
 * form fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/job_error.h"
#include "runtime/quote.h"

namespace vorlan::runtime {
namespace {

TEST(QuoteMessageTest, EscapesWhatCannotBeReadAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string quoted;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"plain", "disk full", R"("disk full")"},
      {"empty", "", R"("")"},
      {"double quote", "say \"hi\"", R"("say \"hi\"")"},
      {"backslash", "C:\\tmp", R"("C:\\tmp")"},
      {"tab, CR, LF", "a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {"NUL", "a\0b"s, R"("a\0b")"},
      {"other C0 control and DEL", "\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"zero width space U+200B (Cf)", "a\u200Bb", R"("a\u{200b}b")"},
      {"combining acute U+0301 (Grapheme_Extend)", "e\u0301", R"("e\u{301}")"},
      {"zero width joiner U+200D", "\u200D", R"("\u{200d}")"},
      {"no-break space U+00A0 (Zs)", "1\u00A0kg", R"("1\u{a0}kg")"},
      {"ideographic space U+3000 (Zs)", "\u3000", R"("\u{3000}")"},
      {"line and paragraph separators", "\u2028\u2029", R"("\u{2028}\u{2029}")"},
      {"private use U+E000 (Co)", "\uE000", R"("\u{e000}")"},
      {"unassigned U+0378 (Cn)", "\u0378", R"("\u{378}")"},
      {"plain space stays", "a b", R"("a b")"},
      {"single quote stays", "it's", R"("it's")"},
      {"emoji stays", "ok \U0001F600", "\"ok \U0001F600\""},
      {"outside the BMP stays", "\U00010348\U0001D11E", "\"\U00010348\U0001D11E\""},
      {"accented letters stay", "\u00E9t\u00E9 \u203A", "\"\u00E9t\u00E9 \u203A\""},
      {"invalid UTF-8 reads as U+FFFD", "a\xff\xc3z", "\"a\uFFFD\uFFFDz\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_message(c.text), c.quoted) << c.name;
  }
}

TEST(FailedJobTextTest, TheThreeTexts) {
  struct Case {
    JobError error;
    std::string text;
  };
  // A string payload is quoted even when empty, while 3.5 or no payload leaves the message out.
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit id.
  const Case cases[] = {
      {{JobError::Kind::cancelled, 1}, "task 1 was cancelled"},
      {{JobError::Kind::panicked, 42, std::string("no \"verifier\"\n")},
       R"(task 42 panicked with message "no \"verifier\"\n")"},
      {{JobError::Kind::panicked, 18446744073709551615u, std::string()},
       R"(task 18446744073709551615 panicked with message "")"},
      {{JobError::Kind::panicked, 7, 3.5}, "task 7 panicked"},
      {{JobError::Kind::panicked, 8}, "task 8 panicked"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failed_job_text(c.error), c.text);
  }
}

}  // namespace
}  // namespace vorlan::runtime
