#pragma once

// Domain to ASCII: https://url.spec.whatwg.org/#concept-domain-to-ascii
//
// Thread-safe: the ICU processor behind it is opened once and never changed.

#include <expected>
#include <string>
#include <string_view>

#include "url/parse_error.h"

namespace vorlan::url {

// `domain` is UTF-8 (the percent-decoded, UTF-8-decoded host text). Runs UTS #46 ToASCII with
// CheckHyphens false, CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, nontransitional
// processing and VerifyDnsLength false (the URL rules' beStrict false), then refuses an empty
// result and forbidden domain code points.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char32_t c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace vorlan::url
