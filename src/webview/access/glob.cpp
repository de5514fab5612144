/*
 * Checks glob patterns once and then matches labels against the pattern text itself, with no
 * translated form. compile walks the pattern to make sure each class closes and each backslash has
 * a byte after it; matches and its helpers index the text relying on that.
 */
#include "webview/access/glob.h"

#include <vector>

namespace vorlan::webview {
namespace {

// Where the class that opens at `open` ('[') closes, or npos when it does not.
std::size_t class_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') ++i;
  // Hence "[]a]" is the class of ']' and 'a', while "[]" and "[!]" count as unclosed.
  if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading ']' is a member
  while (i < pattern.size() && pattern[i] != ']') ++i;
  return i < pattern.size() ? i : std::string_view::npos;
}

bool class_matches(std::string_view set, char c) {
  bool negate = false;
  std::size_t i = 0;
  if (i < set.size() && set[i] == '!') {
    negate = true;
    ++i;
  }
  bool found = false;
  while (i < set.size()) {
    const char low = set[i];
    // A hyphen makes a range only with a byte on both sides: "a-z" is a range, but in "a-" both
    // bytes are literal. A range written backwards, such as "z-a", contains nothing.
    if (i + 2 < set.size() && set[i + 1] == '-') {
      const char high = set[i + 2];
      if (low <= c && c <= high) found = true;
      i += 3;
    } else {
      if (low == c) found = true;
      ++i;
    }
  }
  return found != negate;
}

// Whether the element of the pattern at `p` matches the byte `c`; `next` gets the position after
// the element.
bool element_matches(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
  switch (pattern[p]) {
    case '?':
      next = p + 1;
      return true;
    case '[': {
      // Cannot be npos here, because compile refused unclosed classes. For "[a-z]" at 0 the end is
      // 4, the set passed on is "a-z" and the next element starts at 5.
      const std::size_t end = class_end(pattern, p);
      next = end + 1;
      return class_matches(pattern.substr(p + 1, end - p - 1), c);
    }
    case '\\':
      next = p + 2;
      return pattern[p + 1] == c;
    default:
      next = p + 1;
      return pattern[p] == c;
  }
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 == pattern.size()) {
        return std::unexpected("the glob pattern \"" + std::string(pattern) +
                               "\" ends with an escaping backslash");
      }
      ++i;
    } else if (pattern[i] == '[') {
      const std::size_t end = class_end(pattern, i);
      if (end == std::string_view::npos) {
        return std::unexpected("the glob pattern \"" + std::string(pattern) +
                               "\" has a '[' that is not closed");
      }
      // Skips the whole class, so a backslash or '[' inside it is an ordinary member.
      i = end;
    }
  }
  return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view label) const {
  // Iterative matching with one back-tracking point: the most recent '*'. Linear in practice,
  // never exponential.
  const std::string_view pattern = text_;
  std::size_t p = 0;
  std::size_t s = 0;
  std::size_t star_p = std::string_view::npos;
  std::size_t star_s = 0;
  while (s < label.size()) {
    std::size_t next = 0;
    // Tested before element_matches, which would take '*' for a literal byte.
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_s = s;
    } else if (p < pattern.size() && element_matches(pattern, p, label[s], next)) {
      p = next;
      ++s;
    } else if (star_p != std::string_view::npos) {
      // Lets the last '*' take one more byte and retries what follows it. With "a*c" on "abcc" the
      // star first takes nothing, then "b", then "bc", after which the final 'c' ends pattern and
      // label together.
      p = star_p;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up, so whatever remains may only be stars; an empty label thus matches ""
  // and "*".
  return p == pattern.size();
}

}  // namespace vorlan::webview
