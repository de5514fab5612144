#pragma once

// One compiled component of a URL pattern (its protocol, hostname, pathname, ...):
// https://urlpattern.spec.whatwg.org/#component
//
// Plain values; any thread may read them.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "url/pattern_parser.h"

namespace vorlan::url {

struct PatternComponent {
  std::vector<Part> parts;
  PatternOptions options;
};

// https://urlpattern.spec.whatwg.org/#compile-a-component. Fails with a message when the pattern
// string is malformed, when its fixed text does not canonicalise, or when it holds a regular
// expression group other than the two wildcards: this matcher runs no regular expressions.
std::expected<PatternComponent, std::string> compile_component(std::string_view input,
                                                               const EncodingCallback& encode,
                                                               const PatternOptions& options);

// True when the whole of `text` matches the component.
bool component_matches(const PatternComponent& component, std::string_view text);

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const PatternComponent& protocol);

}  // namespace vorlan::url
