#pragma once

// Matching a component's text against its parts.
//
// The standard turns the parts into a regular expression anchored at both ends
// (https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list) and runs it.
// Whether such an expression matches does not depend on its backtracking order, so this matcher
// follows each part over the set of text positions it can reach instead: no recursion, and time
// bounded by parts × length² whatever the pattern.

#include <string_view>
#include <vector>

#include "url/pattern_parser.h"

namespace vorlan::url {

// True when the whole of UTF-8 `text` matches `parts`. Requires that no part has the type
// PartType::regexp (the pattern reader refuses those).
bool match_parts(const std::vector<Part>& parts, const PatternOptions& options,
                 std::string_view text);

}  // namespace vorlan::url
