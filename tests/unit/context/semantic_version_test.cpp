/*
 * Runs parse_semantic_version over two tables: texts that must split into the right five parts,
 * and texts that must be refused with an error that quotes them.
 */
#include "context/semantic_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorlan::context {
namespace {

struct Good {
  std::string text;
  std::uint64_t major, minor, patch;
  std::string pre, build;
};

TEST(SemanticVersion, ReadsTheParts) {
  // The first hyphen opens the pre-release part and the plus sign opens the build part; later
  // hyphens belong to the part they stand in, so "1.0.0-x-y+z-w" gives "x-y" and "z-w". A build
  // identifier may have leading zeros, as "001" does.
  const Good cases[] = {
      {"0.1.0", 0, 1, 0, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.0.0-alpha", 1, 0, 0, "alpha", ""},
      {"1.0.0-alpha.1.0a-x", 1, 0, 0, "alpha.1.0a-x", ""},
      {"1.0.0+001.sha-5114f85", 1, 0, 0, "", "001.sha-5114f85"},
      {"1.0.0-rc.1+build.1", 1, 0, 0, "rc.1", "build.1"},
      {"1.0.0-x-y+z-w", 1, 0, 0, "x-y", "z-w"},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, "", ""},
  };
  for (const Good& good : cases) {
    SCOPED_TRACE(good.text);
    const auto version = parse_semantic_version(good.text);
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(version->major, good.major);
    EXPECT_EQ(version->minor, good.minor);
    EXPECT_EQ(version->patch, good.patch);
    EXPECT_EQ(version->pre, good.pre);
    EXPECT_EQ(version->build, good.build);
  }
}

TEST(SemanticVersion, RefusesWhatTheRulesDoNotAllow) {
  // Leading zeros are refused in the three numbers and in a numeric pre-release identifier such as
  // "01". The last text is one above UINT64_MAX and must be refused, not wrapped to 0.
  const char* const cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-01",
      "1.2.3-a..b",
      "1.2.3-a_b",
      "v1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.-2.3",
      "1.2.3-é",
      "1..3",
      "18446744073709551616.0.0",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto version = parse_semantic_version(text);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), "\"" + std::string(text) + "\" is not a semantic version");
  }
}

}  // namespace
}  // namespace vorlan::context
