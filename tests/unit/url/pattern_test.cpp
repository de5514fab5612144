/*
 * Checks that a URL pattern accepts and refuses the right URLs, and that a bad pattern is refused
 * with a useful message. Both suites are table driven: a table at the end of each supplies the
 * cases, and one test body runs them. In the matching suite a pattern is parsed once and then held
 * against parsed URLs, so the comparison is with the canonical form of a URL, not with its typed
 * text. In the refusal suite parsing must fail, and the error must quote the pattern and then give
 * the expected reason. The cases share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"

namespace vorlan::url {
namespace {

// An input that does not parse records a failure and also returns false. A mistyped URL in a
// not_matching list therefore fails the test instead of passing as a mismatch.
bool matches(const UrlPattern& pattern, const char* input) {
  const auto url = parse_url(input);
  EXPECT_TRUE(url.has_value()) << input;
  // EXPECT_TRUE does not end the function, so the test of url here guards the dereference.
  return url && url_pattern_matches(pattern, *url);
}

// The pointers refer to string literals, which live as long as the program, so copies of a case
// may share them.
struct MatchCase {
  const char* pattern;
  std::vector<const char*> matching;
  std::vector<const char*> not_matching;
};

class UrlPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, MatchesComponentByComponent) {
  const auto& param = GetParam();
  const auto pattern = parse_url_pattern(param.pattern);
  // ASSERT leaves the test before the loops dereference a pattern that did not parse.
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  // EXPECT lets the remaining URLs run after a mismatch, and the streamed URL tells which one
  // failed.
  for (const char* url : param.matching) EXPECT_TRUE(matches(*pattern, url)) << url;
  for (const char* url : param.not_matching) EXPECT_FALSE(matches(*pattern, url)) << url;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, UrlPatternMatch,
    testing::Values(
        // An origin followed by "/*" covers every path, query and fragment of that origin.
        MatchCase{"https://app.example/*",
                  {"https://app.example", "https://APP.example:443/field/?q=1#top",
                   "https://user:pw@app.example/x"},
                  {"http://app.example/", "https://app.example:8443/", "https://sub.app.example/",
                   "https://app.example.evil/", "wss://app.example/"}},
        MatchCase{"http://localhost:5173/*",
                  {"http://localhost:5173/", "http://localhost:5173/a/b"},
                  {"http://localhost:5174/", "http://localhost/", "https://localhost:5173/"}},
        MatchCase{"https://app.example:443/*", {"https://app.example/x"}, {}},
        MatchCase{
            "http://127.0.0.1/*", {"http://127.0.0.1/a", "http://127.1/"}, {"http://127.0.0.2/"}},
        MatchCase{"https://xn--bcher-kva.example/*", {"https://bücher.example/"}, {}},
        // Fixed host text is canonicalised as the parser would: lower case.
        MatchCase{"https://App.Example/*", {"https://app.example/x"}, {}},
        // The IPv6 host with its pattern characters escaped.
        MatchCase{"http://\\[\\:\\:1\\]:8080/*",
                  {"http://[::1]:8080/x", "http://[0::1]:8080/"},
                  {"http://[::2]:8080/x", "http://[::1]:8081/x", "http://[::1]/x"}},
        // Named groups: one label of a host, one segment of a path.
        MatchCase{"https://:sub.app.example/*",
                  {"https://a.app.example/x"},
                  {"https://a.b.app.example/x", "https://app.example/"}},
        MatchCase{"https://app.example/items/:id",
                  {"https://app.example/items/42"},
                  {"https://app.example/items/42/edit", "https://app.example/items/"}},
        MatchCase{"https://app.example/items/:id?",
                  {"https://app.example/items", "https://app.example/items/42"},
                  {"https://app.example/items/"}},
        MatchCase{"https://app.example/files/:path+",
                  {"https://app.example/files/a", "https://app.example/files/a/b/c"},
                  {"https://app.example/files", "https://app.example/files/"}},
        MatchCase{"https://app.example/files/:path*",
                  {"https://app.example/files", "https://app.example/files/a/b"},
                  {"https://app.example/filesx"}},
        MatchCase{"https://{*.}?app.example/*",
                  {"https://app.example/", "https://x.app.example/", "https://x.y.app.example/"},
                  {"https://xapp.example/"}},
        MatchCase{"*://app.example/*",
                  {"http://app.example/", "https://app.example/"},
                  {"https://other.example/"}},
        // An escaped "*" is fixed text.
        MatchCase{
            "https://app.example/a\\*b", {"https://app.example/a*b"}, {"https://app.example/axb"}},
        // After a wildcard "?" is its modifier; an escaped one begins the search.
        MatchCase{"https://app.example/*\\?q=1",
                  {"https://app.example/x?q=1"},
                  {"https://app.example/x?q=2", "https://app.example/x"}},
        MatchCase{"https://app.example/a/*?",
                  {"https://app.example/a", "https://app.example/a/b?q"},
                  {"https://app.example/b"}},
        // A group that the standard writes as a regular expression equal to a wildcard's.
        MatchCase{"https://app.example/:id([^\\/]+?)/(.*)",
                  {"https://app.example/a/b/c"},
                  {"https://app.example/a"}}));

// The message_part is a fragment of the reason, not the whole error.
struct RefusalCase {
  const char* pattern;
  const char* message_part;
};

class UrlPatternRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(UrlPatternRefusal, IsRefusedWithAMessage) {
  const auto pattern = parse_url_pattern(GetParam().pattern);
  // ASSERT is needed because error() may be read only when the result holds no value.
  ASSERT_FALSE(pattern.has_value()) << GetParam().pattern;
  EXPECT_TRUE(pattern.error().starts_with("invalid URL pattern \"" +
                                          std::string(GetParam().pattern) + "\": "))
      << pattern.error();
  // The search covers the whole error, the quoted pattern included, so a message_part should be
  // text that the pattern itself does not contain.
  EXPECT_NE(pattern.error().find(GetParam().message_part), std::string::npos) << pattern.error();
}

// Each case breaks one component or one piece of syntax. For example, 99999 consists of digits but
// exceeds the highest port, 65535, while "8o" holds a letter and is reported as a port that cannot
// be read.
INSTANTIATE_TEST_SUITE_P(
    Patterns, UrlPatternRefusal,
    testing::Values(
        // Written as is, the colons of an IPv6 host begin named groups that have no names.
        RefusalCase{"http://[::1]:8080/*",
                    "the hostname \"[::1]\": a colon must begin a named group"},
        RefusalCase{"/field/*", "it has no protocol"},
        RefusalCase{"https://app.example/:id/:id", "the group name 'id' is repeated"},
        RefusalCase{"https://app.example/{a", "not closed"},
        RefusalCase{"https://app.example/a}", "cannot stand here"},
        RefusalCase{"https://app.example:8o/*", "the port \"8o\""},
        RefusalCase{"https://app.example:99999/*", "invalid port number"},
        RefusalCase{"https://a<b.example/*", "invalid domain character"},
        RefusalCase{"ht tp://app.example/*", "the protocol \"ht tp\""},
        RefusalCase{"https://app.example/\\", "a backslash at the end escapes nothing"},
        RefusalCase{"https://app.example/(\\d+)", "is not supported"},
        RefusalCase{"https://app.example/(a(b))", "capturing group"},
        RefusalCase{"https://app.example/()", "empty"}));

}  // namespace
}  // namespace vorlan::url
