/*
 * Compiles glob patterns and matches them against labels, where a pattern must cover the whole
 * label and not just its start. Malformed patterns already fail at compile, so a compiled pattern
 * needs no error path when it is matched.
 */
#include "webview/access/glob.h"

#include <gtest/gtest.h>

namespace vorlan::webview {
namespace {

struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(GlobPattern, MatchesWholeLabels) {
  // The last row has six stars and a label without any b, so a matcher that tried every way to
  // share out the letters would take exponentially long before it answered false.
  const GlobCase cases[] = {
      {"probe", "probe", true},
      {"probe", "probe2", false},  // only begins with the pattern
      {"probe", "Probe", false},   // case counts
      {"probe", "prob", false},
      {"probe", "", false},
      {"main", "main-extra", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"*main", "my-main", true},
      {"*main", "main-x", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"win-?", "win-1", true},
      {"win-?", "win-12", false},
      {"win-[0-9]", "win-7", true},
      {"win-[0-9]", "win-x", false},
      {"win-[!0-9]", "win-x", true},
      {"win-[!0-9]", "win-7", false},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const GlobCase& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " against " << c.label;
  }
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  for (const char* pattern : {"win-[0-9", "trailing\\", "["}) {
    auto glob = GlobPattern::compile(pattern);
    ASSERT_FALSE(glob) << pattern;
    // The error must quote the refused pattern.
    EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
  }
}

}  // namespace
}  // namespace vorlan::webview
