#pragma once

// Reading a version text by the rules of Semantic Versioning 2.0.0.

#include <expected>
#include <string>
#include <string_view>

#include "webview/config.h"

namespace vorlan::context {

// "MAJOR.MINOR.PATCH", then optionally "-" and dot-separated pre-release identifiers, then
// optionally "+" and dot-separated build identifiers. Numbers have no leading zero and fit in 64
// bits; identifiers are non-empty and of [0-9A-Za-z-]; a numeric pre-release identifier has no
// leading zero. Anything else is refused with a message naming the text.
std::expected<webview::SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace vorlan::context
