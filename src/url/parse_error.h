#pragma once

// Why a URL could not be parsed. Every failure of the parser is one of these kinds; the parser's
// code names, at each place that fails, which kind it reports.

#include <string_view>

namespace vorlan::url {

enum class ParseError {
  empty_host,
  invalid_international_domain_name,
  invalid_port_number,
  invalid_ipv4_address,
  invalid_ipv6_address,
  invalid_domain_character,
  relative_url_without_base,
};

// The user-facing description of a failure, for example "invalid port number". The text is static.
std::string_view describe(ParseError error);

}  // namespace vorlan::url
