#include "url/pattern_component.h"

#include "url/pattern_matcher.h"

namespace vorlan::url {

std::expected<PatternComponent, std::string> compile_component(std::string_view input,
                                                               const EncodingCallback& encode,
                                                               const PatternOptions& options) {
  // 1. Let part list be the result of running parse a pattern string given input, options, and
  //    encoding callback.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  // 2-4. Generate the regular expression and compile it.
  // NOTE: departure: a regular expression group that is not one of the two wildcards is refused,
  // since this matcher runs no regular expressions (see pattern_matcher.h).
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp) {
      return std::unexpected("the regular expression group '(" + part.value +
                             ")' is not supported");
    }
  }
  // 5-7. The pattern string and the has-regexp-groups flag are not kept.
  return PatternComponent{std::move(*parts), options};
}

bool component_matches(const PatternComponent& component, std::string_view text) {
  return match_parts(component.parts, component.options, text);
}

bool protocol_component_matches_special_scheme(const PatternComponent& protocol) {
  // 1. Let special scheme list be a list populated with all of the special schemes.
  // 2. For each scheme of special scheme list: if the result of execute a regular expression
  //    given protocol component's regular expression and scheme is not null, return true.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (component_matches(protocol, scheme)) return true;
  }
  // 3. Return false.
  return false;
}

}  // namespace vorlan::url
