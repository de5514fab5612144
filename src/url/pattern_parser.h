#pragma once

// Parsing one component of a URL pattern into its parts:
// https://urlpattern.spec.whatwg.org/#parsing-pattern-strings
//
// Plain functions; any thread may call them.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan::url {

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };

enum class PartModifier { none, optional, zero_or_more, one_or_more };

// https://urlpattern.spec.whatwg.org/#part. Text is UTF-8.
struct Part {
  PartType type = PartType::fixed_text;
  std::string value;  // the fixed text, or the regular expression of a regexp part
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options: each is one code point or empty.
struct PatternOptions {
  std::string delimiter;
  std::string prefix;
};

// Canonicalises the fixed text of a component; fails with a message.
using EncodingCallback = std::function<std::expected<std::string, std::string>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const PatternOptions& options,
                                                                   const EncodingCallback& encode);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string segment_wildcard_regexp(const PatternOptions& options);

}  // namespace vorlan::url
